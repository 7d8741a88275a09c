// The one clock that every wait of the system goes through (sleeps, retries, timers), so
// that tests can replace it and run timing in virtual time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  // Monotonic time, for measuring waits.
  virtual TimePoint Now() = 0;
  // Wall-clock seconds since 1970-01-01 00:00:00 UTC.
  virtual int64_t UnixSeconds() = 0;
  // Blocks the calling thread for the duration.
  virtual void SleepFor(Duration d) = 0;
  // Waits on cv (lock held by the caller) until pred() holds or the duration has passed;
  // gives pred() at the end. A notify on cv wakes the wait early.
  virtual bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
                       const std::function<bool()>& pred) = 0;
};

// The real clock.
Clock& SystemClock();
// The clock in force: the real one unless a test set another.
Clock& CurrentClock();
// Puts a clock in force (nullptr restores the real one); the clock must outlive its use.
void SetCurrentClock(Clock* clock);
