/*
 * Checks that a clock installed with SetCurrentClock serves every CurrentClock call until nullptr
 * restores the system clock. It also checks that the real clock's WaitFor returns as soon as a
 * notify makes its predicate true.
 */
#include "basekit/Clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
// Never blocks. Each requested duration is added to slept, and WaitFor returns the predicate's
// value at once.
class FixedClock final : public Clock {
 public:
  TimePoint Now() override { return TimePoint{}; }
  int64_t UnixSeconds() override { return 42; }
  void SleepFor(Duration d) override { slept += d; }
  bool WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, Duration d,
               const std::function<bool()>& pred) override {
    slept += d;
    return pred();
  }
  Duration slept{};
};
}  // namespace

TEST(Clock, ReplacedClockServesEveryWaitUntilRestored) {
  FixedClock fixed;
  SetCurrentClock(&fixed);
  CurrentClock().SleepFor(std::chrono::seconds(300));
  EXPECT_EQ(CurrentClock().UnixSeconds(), 42);
  EXPECT_EQ(fixed.slept, std::chrono::seconds(300));
  SetCurrentClock(nullptr);
  EXPECT_NE(CurrentClock().UnixSeconds(), 42);
}

TEST(Clock, RealWaitWakesOnNotifyBeforeItsTimeout) {
  std::mutex m;
  std::condition_variable cv;
  bool ready = false;
  std::thread t([&] {
    std::lock_guard<std::mutex> lock(m);
    ready = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(m);
  auto start = std::chrono::steady_clock::now();
  // With a 30 s timeout, finishing under 10 s shows the wake came from the notify.
  EXPECT_TRUE(SystemClock().WaitFor(lock, cv, std::chrono::seconds(30), [&] { return ready; }));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  lock.unlock();
  t.join();
}
