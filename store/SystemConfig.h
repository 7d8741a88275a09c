// The settings: one process-wide map from key to text value, loaded from `sys_config` at
// start-up and mirrored back by one background writer, so readers never touch the database
// and a change applies in memory at once. The credential settings are stored protected. A
// batch that cannot be written because the database is busy past its timeout is kept and
// retried, in order, after a pause, until it is written; a batch that fails otherwise (a
// refusal that would only repeat) is traced by its keys and dropped.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "basekit/String.h"

using SettingMap = std::map<String, String>;

// How the last change of some settings stands in the file.
enum class SettingsSaved {
  Written,  // in the file
  Pending,  // in force, waiting for the database, written as soon as it allows
  Dropped,  // in force in this run only: the file refused it for good
};

class SystemConfig {
 public:
  // The pause before a batch that could not be written is tried again.
  static constexpr std::chrono::milliseconds kRetryPause{1000};
  // How long the exit waits for the pending saves.
  static constexpr std::chrono::seconds kExitFlushBound{20};

  SystemConfig() = default;
  // Tries each pending save once more (a failure is traced by its keys), then stops the writer.
  ~SystemConfig();
  SystemConfig(const SystemConfig&) = delete;
  SystemConfig& operator=(const SystemConfig&) = delete;

  // (Re)loads the map from the table; raises a database failure.
  void Init();
  // The value, "" when absent.
  String Get(const String& key) const;
  // A copy of every setting.
  SettingMap GetAll() const;
  // Change the map at once and queue the save; saves reach the file in the order of the calls.
  void Set(const String& key, const String& value);
  void SetMulti(const SettingMap& values);
  // Waits, at most for the bound (on the current clock), until every save queued so far has
  // been written. True when it was and no save was dropped since the last Flush; otherwise
  // false, tracing the keys still unwritten (never their values) while the writer goes on
  // trying them. Called at exit and by tests.
  bool Flush(std::chrono::milliseconds bound = kExitFlushBound);
  // Waits, at most for the bound, until the last change of each of these keys has been
  // written or refused for good, and tells how they stand: Dropped when any of them was
  // refused, else Pending when any still waits, else Written. Saves of other keys play no
  // part. Called by the settings dialog (off the UI thread) and by tests.
  SettingsSaved Flush(const std::vector<String>& keys, std::chrono::milliseconds bound);

 private:
  using Batch = std::vector<std::pair<String, String>>;
  struct Queued {
    Batch batch;
    uint64_t number;
  };

  void Queue(Batch batch);
  void WriterLoop();
  // Keys of the saves not yet written. Under queueLock_.
  String PendingKeysLocked() const;
  // How the last change of the key stands. Under queueLock_.
  SettingsSaved StateLocked(const String& key) const;
  // Waits under queueLock_ until done() or the bound; gives done().
  bool WaitLocked(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds bound,
                  const std::function<bool()>& done);

  mutable std::shared_mutex kvLock_;
  SettingMap kv;

  // Taken before kvLock_ by Set and SetMulti, so that memory and file see changes in one order.
  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  // The batch being written stays at the front until it is written.
  std::deque<Queued> pending_;
  uint64_t queuedCount_ = 0;
  // By key: the number of the last batch that changed it, and whether that batch was refused
  // for good.
  std::map<String, uint64_t> lastChange_;
  std::map<String, bool> lastDropped_;
  bool dropped_ = false;  // a batch failed for good since the last Flush
  bool stopping_ = false;
  std::thread writer_;
};

// The process-wide settings, made and loaded on the first call (a load failure is raised and
// leaves no instance, so the next call tries again).
SystemConfig* GetSystemConfigInstance();
