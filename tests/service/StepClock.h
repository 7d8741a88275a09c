// A test clock whose time moves only when the test steps it: a step first waits until the
// expected number of threads wait on the clock and none of them can go on, then moves time to
// the earliest deadline and wakes the waiters whose deadline it is. So timing tables of the
// task runner come out exactly, whatever the machine's load. The expected number must count
// every live thread that will wait on the clock: a thread busy outside the clock is invisible
// to it. Whatever a waiter waits on must outlive the step that wakes it.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "basekit/Clock.h"

class StepClock final : public Clock {
 public:
  TimePoint Now() override { return TimePoint{} + Duration(elapsed_.load()); }
  int64_t UnixSeconds() override {
    return 1390458931 + std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count();
  }

  void SleepFor(Duration d) override {
    if (d <= Duration::zero()) return;
    std::unique_lock<std::mutex> hold(lock_);
    Duration deadline = elapsed() + d;
    uint64_t id = enter({deadline, nullptr, nullptr, nullptr});
    sleepers_.wait(hold, [&] { return elapsed() >= deadline; });
    leave(id);
  }

  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
               const std::function<bool()>& pred) override {
    if (pred()) return true;
    if (d <= Duration::zero()) return false;
    Duration deadline = elapsed() + d;
    uint64_t id;
    {
      std::lock_guard<std::mutex> hold(lock_);
      id = enter({deadline, lock.mutex(), &cv, &pred});
    }
    bool result;
    while (true) {
      if (pred()) {
        result = true;
        break;
      }
      if (elapsed() >= deadline) {
        result = false;
        break;
      }
      cv.wait(lock);
    }
    std::lock_guard<std::mutex> hold(lock_);
    leave(id);
    return result;
  }

  // Waits until exactly `threads` threads wait on the clock and none can go on, or until
  // `done` holds (looked at every millisecond: it may change without touching the clock). A
  // guard of real time ends a wait that would hang, as a test failure.
  bool Settle(int threads, const std::function<bool()>& done = {}) {
    auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::unique_lock<std::mutex> hold(lock_);
    while (true) {
      if (done && done()) return true;
      uint64_t version = version_;
      if (static_cast<int>(waiters_.size()) == threads) {
        std::map<uint64_t, Waiter> snapshot = waiters_;
        hold.unlock();
        bool stuck = true;
        for (const auto& [id, waiter] : snapshot) {
          if (!blocked(id, waiter)) stuck = false;
        }
        hold.lock();
        if (stuck && version == version_) return true;
        if (version != version_) continue;
      }
      changed_.wait_for(hold, std::chrono::milliseconds(1), [&] { return version != version_; });
      if (std::chrono::steady_clock::now() > guard) {
        ADD_FAILURE() << "StepClock: " << waiters_.size() << " waiters, " << threads
                      << " expected, never settled";
        return false;
      }
    }
  }

  // Moves time to the earliest deadline and wakes whose deadline it is.
  void Next() {
    std::vector<Waiter> due;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (waiters_.empty()) return;
      Duration earliest = Duration::max();
      for (const auto& entry : waiters_) earliest = std::min(earliest, entry.second.deadline);
      elapsed_ = earliest.count();
      ++version_;
      for (const auto& entry : waiters_) {
        if (entry.second.deadline <= earliest && entry.second.mutex) due.push_back(entry.second);
      }
    }
    sleepers_.notify_all();
    for (const Waiter& waiter : due) {
      std::lock_guard<std::mutex> hold(*waiter.mutex);
      waiter.cv->notify_all();
    }
  }

  bool Step(int threads) {
    if (!Settle(threads)) return false;
    Next();
    return true;
  }

  double Seconds() { return std::chrono::duration<double>(elapsed()).count(); }

 private:
  struct Waiter {
    Duration deadline;
    std::mutex* mutex;  // null for a sleep
    std::condition_variable* cv;
    const std::function<bool()>* pred;
  };

  Duration elapsed() const { return Duration(elapsed_.load()); }

  // Under lock_.
  uint64_t enter(const Waiter& waiter) {
    uint64_t id = ++nextId_;
    waiters_[id] = waiter;
    ++version_;
    changed_.notify_all();
    return id;
  }
  void leave(uint64_t id) {
    waiters_.erase(id);
    ++version_;
    changed_.notify_all();
  }

  // True when the waiter is still there and cannot go on before time moves.
  bool blocked(uint64_t id, const Waiter& waiter) {
    if (!waiter.mutex) return elapsed() < waiter.deadline;
    std::lock_guard<std::mutex> own(*waiter.mutex);
    std::lock_guard<std::mutex> hold(lock_);
    return waiters_.count(id) && !(*waiter.pred)() && elapsed() < waiter.deadline;
  }

  std::mutex lock_;
  std::condition_variable changed_;
  std::condition_variable sleepers_;
  std::map<uint64_t, Waiter> waiters_;
  uint64_t nextId_ = 0;
  uint64_t version_ = 0;
  std::atomic<Duration::rep> elapsed_{0};
};
