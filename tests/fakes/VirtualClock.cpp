// A Clock in virtual time for tests; see the header.
#include "tests/fakes/VirtualClock.h"

#include <chrono>

namespace {
// Sums of durations stop at the longest one instead of overflowing.
void AddSaturating(Clock::Duration& total, Clock::Duration d) {
  // For positive d and non-negative total: total one tick below max plus two ticks gives max.
  total = d > Clock::Duration::max() - total ? Clock::Duration::max() : total + d;
}
}  // namespace

VirtualClock::VirtualClock(int64_t unixSeconds) : unixBase_(unixSeconds) {}

Clock::TimePoint VirtualClock::Now() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Time starts at the clock's epoch and moves only through SleepFor, Advance and WaitFor.
  return TimePoint{} + elapsed_;
}

int64_t VirtualClock::UnixSeconds() {
  std::lock_guard<std::mutex> guard(mutex_);
  // Base 1000 set at 5 s elapsed; at 8.7 s elapsed this gives 1000 + 3 = 1003.
  return unixBase_ +
         std::chrono::duration_cast<std::chrono::seconds>(elapsed_ - unixBaseAt_).count();
}

void VirtualClock::SleepFor(Duration d) {
  if (d <= Duration::zero()) return;
  std::lock_guard<std::mutex> guard(mutex_);
  AddSaturating(elapsed_, d);
  // Unlike Advance, sleeping also adds to Slept().
  AddSaturating(slept_, d);
}

bool VirtualClock::WaitFor(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                           Duration d, const std::function<bool()>& pred) {
  if (pred()) return true;
  do {
    // Polls in 1 ms real slices so other threads can satisfy the predicate, and keeps polling
    // while held_ is set.
    if (cv.wait_for(lock, std::chrono::milliseconds(1), pred)) return true;
  } while (held_);
  // Otherwise time jumps by the whole timeout and the predicate decides the result.
  Advance(d);
  return pred();
}

void VirtualClock::Advance(Duration d) {
  if (d <= Duration::zero()) return;
  std::lock_guard<std::mutex> guard(mutex_);
  AddSaturating(elapsed_, d);
}

void VirtualClock::SetUnixSeconds(int64_t unixSeconds) {
  std::lock_guard<std::mutex> guard(mutex_);
  unixBase_ = unixSeconds;
  unixBaseAt_ = elapsed_;
}

Clock::Duration VirtualClock::Slept() {
  std::lock_guard<std::mutex> guard(mutex_);
  return slept_;
}

Clock::Duration VirtualClock::Elapsed() {
  std::lock_guard<std::mutex> guard(mutex_);
  return elapsed_;
}
