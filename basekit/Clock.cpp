/*
 * Implements the real clock over std::chrono and std::this_thread. The clock in force is kept in a
 * Replaceable, whose default type is RealClock, and SetCurrentClock swaps it.
 */
#include "basekit/Clock.h"

#include <thread>

#include "basekit/Replaceable.h"

namespace {
class RealClock final : public Clock {
 public:
  TimePoint Now() override { return std::chrono::steady_clock::now(); }
  int64_t UnixSeconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
  void SleepFor(Duration d) override {
    // A zero or negative duration returns at once without sleeping.
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
  }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
               const std::function<bool()>& pred) override {
    // wait_for with a predicate rechecks pred after spurious wakeups and returns its final value.
    return cv.wait_for(lock, d, pred);
  }
};

Replaceable<Clock, RealClock> current;
}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

Clock& CurrentClock() { return current.Get(); }

void SetCurrentClock(Clock* clock) { current.Set(clock); }
