/*
 * Keeps the settings in an in-memory map under kvLock_ and mirrors each change to sys_config
 * through one writer thread. Set and SetMulti change the map at once and queue a numbered batch.
 * WriterLoop writes the front batch outside the lock, retries it after kRetryPause while the
 * database is busy, and pops it once it is written or refused. lastChange_ and lastDropped_ record
 * each key's newest batch and what became of it, and the two Flush overloads wait on them.
 */
#include "store/SystemConfig.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "basekit/Clock.h"
#include "platform/DataProtection.h"
#include "store/CheckErr.h"
#include "store/Database.h"
#include "store/StoreInstance.h"
#include "store/Trace.h"

namespace {

// The settings that hold credentials: kept in clear only in memory.
bool IsCredential(const String& key) { return key == "smtp_pwd" || key == "cookies_string_map"; }

// Only the keys, comma-joined, for traces: the values may be credentials.
String KeysOf(const std::vector<std::pair<String, String>>& batch) {
  StringArray keys;
  for (const auto& [key, value] : batch) keys.push_back(key);
  return keys.Implode(",");
}

// One batch in one transaction: all of it reaches the file, or none of it.
void SaveSettings(const std::vector<std::pair<String, String>>& batch) {
  DbHandle db;
  DbWrite tx(*db);
  for (const auto& [key, value] : batch) {
    // Credentials pass through Protect here and through Unprotect in Init; other values are stored
    // as given.
    const std::string stored = IsCredential(key) ? Protect(value) : std::string(value);
    // Deleting first leaves exactly one row per saved key, whatever rows it had before.
    checkErr(tx->Exec(R"(DELETE FROM "sys_config" WHERE "key" = ?)", {key}).second);
    checkErr(tx->Exec(R"(INSERT INTO "sys_config" ("key", "value") VALUES (?, ?))", {key, stored})
                 .second);
  }
  checkErr(tx.Commit());
}

}  // namespace

SystemConfig::~SystemConfig() {
  {
    std::lock_guard<std::mutex> guard(queueLock_);
    stopping_ = true;
  }
  queueChanged_.notify_all();
  if (writer_.joinable()) writer_.join();
}

// The map is built aside and swapped in under the write lock, so a reader sees the old or the new
// map whole, and a raised failure leaves the old one in force.
void SystemConfig::Init() {
  SettingMap loaded;
  {
    DbHandle db;
    auto [rows, err] = db->Query(R"(SELECT "key", "value" FROM "sys_config")");
    checkErr(err);
    while (rows.Next()) {
      String key, value;
      checkErr(rows.Scan(key, value));
      if (IsCredential(key)) {
        std::optional<std::string> clear = Unprotect(value);
        // Never the value: it may be a secret that belongs to another account.
        if (!clear)
          trace("SystemConfig: the setting ", key, " cannot be unprotected; it reads \"\"");
        value = clear.value_or("");
      }
      loaded[key] = value;
    }
    checkErr(rows.Err());
  }
  std::unique_lock<std::shared_mutex> guard(kvLock_);
  kv = std::move(loaded);
}

String SystemConfig::Get(const String& key) const {
  std::shared_lock<std::shared_mutex> guard(kvLock_);
  auto it = kv.find(key);
  return it == kv.end() ? String() : it->second;
}

SettingMap SystemConfig::GetAll() const {
  std::shared_lock<std::shared_mutex> guard(kvLock_);
  return kv;
}

void SystemConfig::Set(const String& key, const String& value) { Queue({{key, value}}); }

void SystemConfig::SetMulti(const SettingMap& values) {
  Queue(Batch(values.begin(), values.end()));
}

void SystemConfig::Queue(Batch batch) {
  std::lock_guard<std::mutex> guard(queueLock_);
  {
    // The map changes before the batch is queued, so a Get right after Set already sees the value.
    std::unique_lock<std::shared_mutex> kvGuard(kvLock_);
    for (const auto& [key, value] : batch) kv[key] = value;
  }
  // Numbers count up from 1, and lastChange_ keeps each key's newest: Set(a) as batch 1, then
  // SetMulti{a,b} as batch 2, leaves both a and b at 2.
  const uint64_t number = ++queuedCount_;
  for (const auto& [key, value] : batch) lastChange_[key] = number;
  pending_.push_back({std::move(batch), number});
  // The writer starts on the first save. It returns only when stopping, and a thread that has
  // returned stays joinable, so no second writer is ever started.
  if (!writer_.joinable()) writer_ = std::thread(&SystemConfig::WriterLoop, this);
  queueChanged_.notify_all();
}

bool SystemConfig::WaitLocked(std::unique_lock<std::mutex>& guard, std::chrono::milliseconds bound,
                              const std::function<bool()>& done) {
  // In slices, so that a replaced clock that moves on by whole waits still gives the writer
  // real time for its work.
  constexpr std::chrono::milliseconds kSlice{10};
  Clock& clock = CurrentClock();
  const Clock::TimePoint deadline = clock.Now() + bound;
  while (!done()) {
    const Clock::Duration left = deadline - clock.Now();
    if (left <= Clock::Duration::zero()) break;
    clock.WaitFor(guard, queueChanged_, std::min<Clock::Duration>(left, kSlice), done);
  }
  return done();
}

bool SystemConfig::Flush(std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> guard(queueLock_);
  // The exchange clears dropped_, so a drop is reported by one Flush only.
  if (WaitLocked(guard, bound, [this] { return pending_.empty(); }))
    return !std::exchange(dropped_, false);
  trace("SystemConfig: not written yet: ", PendingKeysLocked());
  return false;
}

SettingsSaved SystemConfig::StateLocked(const String& key) const {
  auto change = lastChange_.find(key);
  if (change == lastChange_.end()) return SettingsSaved::Written;  // never changed in this run
  // Pending while the key's newest batch is still queued, including the front one being written;
  // an older queued batch of the key does not count.
  for (const Queued& queued : pending_) {
    if (queued.number == change->second) return SettingsSaved::Pending;
  }
  auto dropped = lastDropped_.find(key);
  return dropped != lastDropped_.end() && dropped->second ? SettingsSaved::Dropped
                                                          : SettingsSaved::Written;
}

SettingsSaved SystemConfig::Flush(const std::vector<String>& keys,
                                  std::chrono::milliseconds bound) {
  std::unique_lock<std::mutex> guard(queueLock_);
  auto states = [this, &keys] {
    std::vector<SettingsSaved> all;
    for (const String& key : keys) all.push_back(StateLocked(key));
    return all;
  };
  auto has = [](const std::vector<SettingsSaved>& all, SettingsSaved state) {
    return std::find(all.begin(), all.end(), state) != all.end();
  };
  // The wait's result is not used: the states are taken again, and Dropped outranks Pending. An
  // empty key list gives Written at once.
  WaitLocked(guard, bound, [&] { return !has(states(), SettingsSaved::Pending); });
  const std::vector<SettingsSaved> all = states();
  if (has(all, SettingsSaved::Dropped)) return SettingsSaved::Dropped;
  return has(all, SettingsSaved::Pending) ? SettingsSaved::Pending : SettingsSaved::Written;
}

String SystemConfig::PendingKeysLocked() const {
  StringArray keys;
  for (const Queued& queued : pending_) keys.push_back(KeysOf(queued.batch));
  return keys.Implode(",");
}

void SystemConfig::WriterLoop() {
  std::unique_lock<std::mutex> guard(queueLock_);
  for (;;) {
    queueChanged_.wait(guard, [this] { return stopping_ || !pending_.empty(); });
    if (pending_.empty()) return;  // stopping, and everything is written
    // Copied, since the lock is released for the write; the batch stays at the front, so Flush
    // still sees it as pending.
    const Batch batch = pending_.front().batch;
    const uint64_t number = pending_.front().number;
    guard.unlock();
    bool written = false;
    bool busy = false;
    try {
      SaveSettings(batch);
      written = true;
    } catch (const SqlError& e) {
      busy = IsBusy(e);
      trace("SystemConfig: saving ", KeysOf(batch), " failed: ", e.Message(),
            busy ? "; tried again" : "");
    } catch (const std::exception& e) {
      trace("SystemConfig: saving ", KeysOf(batch), " failed: ", e.what());
    } catch (...) {
      trace("SystemConfig: saving ", KeysOf(batch), " failed");
    }
    guard.lock();
    // Only a busy database is worth waiting for: any other failure would only fail again
    // and hold up every save after it. Once stopping, a batch gets one last attempt.
    if (written || !busy || stopping_) {
      if (!written) dropped_ = true;
      for (const auto& [key, value] : batch) {
        // Only when no later batch changed the key: with a at 2, a dropped batch 1 leaves
        // lastDropped_ for a untouched.
        if (lastChange_[key] == number) lastDropped_[key] = !written;
      }
      pending_.pop_front();
      queueChanged_.notify_all();
      continue;
    }
    // The same front batch is tried again after the pause, or at once when the stop wakes the
    // wait, which gives it its last attempt.
    CurrentClock().WaitFor(guard, queueChanged_, kRetryPause, [this] { return stopping_; });
  }
}

SystemConfig* GetSystemConfigInstance() {
  static auto* holder = new StoreInstance<SystemConfig>;
  return holder->Get();
}
