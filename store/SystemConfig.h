// The settings: one process-wide map from key to text value, loaded from `sys_config` at
// start-up and mirrored back by one background writer, so readers never touch the database
// and a change applies in memory at once. The credential settings are stored protected.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "basekit/String.h"

using SettingMap = std::map<String, String>;

class SystemConfig {
 public:
  SystemConfig() = default;
  // Writes the pending saves, then stops the writer.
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
  // Waits until every save queued so far has been written (or has failed and been traced).
  // Called at exit and by tests.
  void Flush();

 private:
  using Batch = std::vector<std::pair<String, String>>;

  void Queue(Batch batch);
  void WriterLoop();

  mutable std::shared_mutex kvLock_;
  SettingMap kv;

  // Taken before kvLock_ by Set and SetMulti, so that memory and file see changes in one order.
  std::mutex queueLock_;
  std::condition_variable queueChanged_;
  std::deque<Batch> pending_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread writer_;
};

// The process-wide settings, made and loaded on the first call (a load failure is raised and
// leaves no instance, so the next call tries again).
SystemConfig* GetSystemConfigInstance();
