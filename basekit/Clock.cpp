#include "basekit/Clock.h"

#include <atomic>
#include <thread>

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
    if (d > Duration::zero()) std::this_thread::sleep_for(d);
  }
  bool WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, Duration d,
               const std::function<bool()>& pred) override {
    return cv.wait_for(lock, d, pred);
  }
};

std::atomic<Clock*> current{nullptr};
}  // namespace

Clock& SystemClock() {
  static RealClock clock;
  return clock;
}

Clock& CurrentClock() {
  Clock* clock = current.load(std::memory_order_acquire);
  return clock ? *clock : SystemClock();
}

void SetCurrentClock(Clock* clock) { current.store(clock, std::memory_order_release); }
