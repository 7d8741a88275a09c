// A clock for tests that runs in virtual time: sleeps return at once and move the time on,
// and timed waits that nothing ends early move it on by their whole duration.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "basekit/Clock.h"

class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(int64_t unixSeconds = 1390458931);

  // Virtual monotonic time: the clock's start plus every advance.
  TimePoint Now() override;
  // The set wall-clock seconds plus the virtual time passed since they were set.
  int64_t UnixSeconds() override;
  // Advances virtual time by the duration at once and adds it to Slept().
  void SleepFor(Duration d) override;
  // Gives true at once when pred() holds. Otherwise waits about a millisecond of real time,
  // so that a notify from another thread is seen (true without advancing when pred() then
  // holds), and else advances virtual time by the duration and gives pred().
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
               const std::function<bool()>& pred) override;

  // While held, a timed wait that nothing ends keeps waiting in real time and moves no
  // virtual time: a test lets a bound pass only once what the waiter awaits has begun.
  void HoldWaits(bool held) { held_ = held; }
  void Advance(Duration d);
  void SetUnixSeconds(int64_t unixSeconds);
  // The total of every SleepFor.
  Duration Slept();
  // All virtual time passed: sleeps, waits and advances.
  Duration Elapsed();

 private:
  std::atomic<bool> held_ = false;
  std::mutex mutex_;
  Duration elapsed_{};
  Duration slept_{};
  int64_t unixBase_;
  Duration unixBaseAt_{};
};
