/*
 * Tests VirtualClock, whose sleeps and waits move its virtual time forward at once instead of
 * blocking. Slept counts only SleepFor time, Elapsed counts every advance, and UnixSeconds is the
 * last setting plus the whole seconds of movement since then. The last test installs the clock as
 * the current clock, so the free Sleep, SleepF and Time functions and CurrentClock().WaitFor go
 * through it, and it removes the clock once every thread has joined.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "basekit/Time.h"
#include "tests/fakes/VirtualClock.h"

namespace {
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(VirtualClock, SleepsMoveVirtualTimeOnAtOnce) {
  VirtualClock clock(1000);
  Clock::TimePoint start = clock.Now();
  clock.SleepFor(hours(5));
  clock.SleepFor(milliseconds(-3));  // nothing
  EXPECT_EQ(clock.Now() - start, hours(5));
  EXPECT_EQ(clock.Slept(), hours(5));
  EXPECT_EQ(clock.UnixSeconds(), 1000 + 5 * 3600);
}

// Starting at 1000, 1500 ms gives 1001. After SetUnixSeconds(50), 999 ms still gives 50 and one
// more ms reaches 51, so the half second left over from before the setting is dropped.
TEST(VirtualClock, WallSecondsCountFromTheirLastSetting) {
  VirtualClock clock(1000);
  clock.Advance(milliseconds(1500));
  EXPECT_EQ(clock.UnixSeconds(), 1001);
  clock.SetUnixSeconds(50);
  EXPECT_EQ(clock.UnixSeconds(), 50);
  clock.Advance(milliseconds(999));
  EXPECT_EQ(clock.UnixSeconds(), 50);
  clock.Advance(milliseconds(1));
  EXPECT_EQ(clock.UnixSeconds(), 51);
  EXPECT_EQ(clock.Elapsed(), milliseconds(2500));
  EXPECT_EQ(clock.Slept(), seconds(0));  // advances are no sleeps
}

TEST(VirtualClock, LongestSleepsSaturateInsteadOfOverflowing) {
  VirtualClock clock;
  // Adding one more second to Duration::max keeps it at max rather than wrapping to a negative
  // duration.
  clock.SleepFor(Clock::Duration::max());
  clock.SleepFor(seconds(1));
  EXPECT_EQ(clock.Slept(), Clock::Duration::max());
}

class VirtualWait : public testing::Test {
 protected:
  VirtualClock clock;
  std::mutex mutex;
  std::condition_variable cv;
  bool ready = false;
  std::function<bool()> isReady = [this] { return ready; };
};

TEST_F(VirtualWait, GivesTrueAtOnceWhenTheConditionHolds) {
  ready = true;
  std::unique_lock<std::mutex> lock(mutex);
  // When the condition already holds, no virtual time passes and the lock is still held on return.
  EXPECT_TRUE(clock.WaitFor(lock, cv, hours(1), isReady));
  EXPECT_EQ(clock.Elapsed(), Clock::Duration::zero());
  EXPECT_TRUE(lock.owns_lock());
}

TEST_F(VirtualWait, ATimeoutMovesTimeOnByTheWholeDuration) {
  std::unique_lock<std::mutex> lock(mutex);
  // A timeout moves time on by the whole hour, but this counts as elapsed time and not as slept
  // time.
  EXPECT_FALSE(clock.WaitFor(lock, cv, hours(1), isReady));
  EXPECT_EQ(clock.Elapsed(), hours(1));
  EXPECT_EQ(clock.Slept(), Clock::Duration::zero());
  EXPECT_TRUE(lock.owns_lock());
}

TEST_F(VirtualWait, SeesAConditionSetByAnotherThread) {
  std::thread setter([&] {
    std::lock_guard<std::mutex> guard(mutex);
    ready = true;
    cv.notify_all();
  });
  std::unique_lock<std::mutex> lock(mutex);
  // The loop covers the case where the setter has not yet run: each false return advances virtual
  // time by an hour and waits again.
  while (!clock.WaitFor(lock, cv, hours(1), isReady)) {
  }
  EXPECT_TRUE(ready);
  lock.unlock();
  setter.join();
}

// Many threads sleeping and waiting at once: no time is lost and a wait never blocks the
// sleeps of others.
TEST(VirtualClockThreads, ConcurrentSleepsAddUp) {
  VirtualClock clock;
  // The clock is installed before any thread starts and is removed only after all of them have
  // joined.
  SetCurrentClock(&clock);
  std::mutex mutex;
  std::condition_variable cv;
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lock(mutex);
    // Twenty zero-length waits with a false condition add no sleep, and while the waiter holds its
    // mutex the sleepers must still be able to run.
    for (int i = 0; i < 20; ++i) CurrentClock().WaitFor(lock, cv, seconds(0), [] { return false; });
  });
  std::vector<std::thread> sleepers;
  for (int t = 0; t < 4; ++t) {
    sleepers.emplace_back([] {
      for (int i = 0; i < 250; ++i) {
        Sleep(1);
        SleepF(0.5);
        (void)Time();
      }
    });
  }
  for (std::thread& sleeper : sleepers) sleeper.join();
  waiter.join();
  SetCurrentClock(nullptr);
  // Four threads each make 250 rounds of Sleep(1) plus SleepF(0.5), so the total slept is 4 × 250
  // × 1.5 s = 1500 s.
  EXPECT_EQ(clock.Slept(), seconds(4 * 250) + milliseconds(4 * 250 * 500));
}
}  // namespace
