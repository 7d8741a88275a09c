// The task runner on a stepped clock: call start times, the stops (idle, during a call, with
// a waiting tick, from inside the call, two at once) and the registry's rules.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "service/DeamonEventMgr.h"
#include "tests/service/StepClock.h"

namespace {
using std::chrono::seconds;

// A task that records when each call starts and lasts the given seconds (the last duration
// repeats). Calls from `quietAfter` on return at once, so a stepped run comes to rest.
class Task {
 public:
  explicit Task(std::vector<int> durations, size_t quietAfter = 1000)
      : durations_(std::move(durations)), quietAfter_(quietAfter) {}

  void operator()() {
    size_t index;
    {
      std::lock_guard<std::mutex> hold(lock_);
      index = starts_.size();
      starts_.push_back(CurrentClock().Now().time_since_epoch());
    }
    if (inside) inside(index);
    if (index + 1 >= quietAfter_) return;
    CurrentClock().SleepFor(seconds(durations_[std::min(index, durations_.size() - 1)]));
  }

  std::vector<double> Starts() {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<double> result;
    for (auto start : starts_) result.push_back(std::chrono::duration<double>(start).count());
    return result;
  }
  size_t Count() { return Starts().size(); }

  std::function<void(size_t)> inside;  // runs at the start of each call, before its sleep

 private:
  std::mutex lock_;
  std::vector<Clock::Duration> starts_;
  std::vector<int> durations_;
  size_t quietAfter_;
};

DeamonEventPtr makeEvent(const std::string& name, int interval, std::shared_ptr<Task> task) {
  return std::make_shared<DeamonEvent>(name, interval, [task] { (*task)(); });
}

// The stop sequence of the manager.
bool stopEvent(const DeamonEventPtr& event) {
  bool waited = event->Stop();
  if (waited && event->TimerStatus() == 3) event->WaitStop();
  return waited;
}

class DeamonTest : public ::testing::Test {
 protected:
  void SetUp() override { SetCurrentClock(&clock); }
  void TearDown() override { SetCurrentClock(nullptr); }

  // Steps until the task has started `calls` calls.
  void stepUntil(Task& task, size_t calls, int threads = 2) {
    auto started = [&] { return task.Count() >= calls; };
    while (true) {
      ASSERT_TRUE(clock.Settle(threads, started));
      if (started()) return;
      clock.Next();
    }
  }
  // Waits for a state that other threads bring about.
  void await(const std::function<bool()>& state) { ASSERT_TRUE(clock.Settle(-1, state)); }
  void awaitTimerEnd(const DeamonEventPtr& event) {
    await([&] { return event->TimerStatus() == 3; });
  }
  // The same, and then until the event's two threads have come to rest.
  void runUntil(Task& task, size_t calls) {
    stepUntil(task, calls);
    ASSERT_TRUE(clock.Settle(2));
  }

  StepClock clock;
};

struct StartCase {
  const char* name;
  int interval;
  std::vector<int> durations;
  std::vector<double> starts;
};

class DeamonStartTimes : public DeamonTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(DeamonStartTimes, CallsStartAsTheTimerAndTheCallsAllow) {
  const StartCase& c = GetParam();
  size_t calls = c.starts.size();
  auto task = std::make_shared<Task>(c.durations, calls);
  DeamonEventPtr event = makeEvent("t", c.interval, task);
  // The last call ends the run from inside, so that no further call starts.
  task->inside = [&](size_t index) {
    if (index + 1 == calls) event->Stop();
  };
  event->Run();
  stepUntil(*task, calls);
  event->WaitIdle();
  EXPECT_EQ(task->Starts(), c.starts);
  EXPECT_EQ(event->TimerStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeamonStartTimes,
    ::testing::Values(StartCase{"ShortCalls", 10, {2}, {0, 10, 20}},
                      StartCase{"CallAsLongAsTheInterval", 10, {10}, {0, 10, 20}},
                      StartCase{"LongCallIsFollowedAtItsEnd", 10, {25, 2}, {0, 25, 35}},
                      StartCase{"NoTickIsStoredUp", 10, {30, 2}, {0, 30, 40}},
                      StartCase{"ZeroIntervalRunsBackToBack", 0, {1}, {0, 1, 2, 3}},
                      StartCase{"NegativeIntervalRunsBackToBack", -5, {3}, {0, 3, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DeamonTest, StopWhileIdleWakesTheSleepAndCallsNoMore) {
  auto task = std::make_shared<Task>(std::vector<int>{0});
  DeamonEventPtr event = makeEvent("t", 10, task);
  event->Run();
  runUntil(*task, 1);
  EXPECT_TRUE(stopEvent(event));
  EXPECT_EQ(clock.Seconds(), 0);  // the stop did not wait out the interval
  EXPECT_EQ(task->Count(), 1u);
  EXPECT_EQ(event->TimerStatus(), 0);
}

TEST_F(DeamonTest, StopDuringACallReturnsWhenTheCallEnds) {
  auto task = std::make_shared<Task>(std::vector<int>{5});
  DeamonEventPtr event = makeEvent("t", 10, task);
  event->Run();
  runUntil(*task, 1);
  double returned = -1;
  std::thread stopper([&] {
    stopEvent(event);
    returned = clock.Seconds();
  });
  awaitTimerEnd(event);
  ASSERT_TRUE(clock.Step(2));  // the worker's call and the stopper
  stopper.join();
  EXPECT_EQ(returned, 5);
  EXPECT_EQ(task->Count(), 1u);
  EXPECT_EQ(event->TimerStatus(), 0);
}

TEST_F(DeamonTest, StopWhileATickWaitsLetsOneMoreCallRun) {
  auto task = std::make_shared<Task>(std::vector<int>{25, 5});
  DeamonEventPtr event = makeEvent("t", 10, task);
  event->Run();
  runUntil(*task, 1);
  ASSERT_TRUE(clock.Step(2));  // t=10: the timer's tick now waits for the call
  ASSERT_TRUE(clock.Settle(2));
  double returned = -1;
  std::thread stopper([&] {
    stopEvent(event);
    returned = clock.Seconds();
  });
  ASSERT_TRUE(clock.Step(3));  // t=25: the waiting tick starts one more call
  await([&] { return task->Count() == 2 && event->TimerStatus() == 3; });
  ASSERT_TRUE(clock.Step(2));  // t=30: that call ends
  stopper.join();
  EXPECT_EQ(task->Starts(), (std::vector<double>{0, 25}));
  EXPECT_EQ(returned, 30);
  EXPECT_EQ(event->TimerStatus(), 0);
}

TEST_F(DeamonTest, StopFromInsideTheCallReturnsAtOnceAndTheEventEndsByItself) {
  auto task = std::make_shared<Task>(std::vector<int>{5});
  DeamonEventPtr event = makeEvent("t", 10, task);
  std::atomic<int> insideResult{-1};
  std::atomic<double> insideAt{-1};
  task->inside = [&](size_t) {
    insideResult = event->Stop();
    insideAt = clock.Seconds();
  };
  event->Run();
  awaitTimerEnd(event);
  ASSERT_TRUE(clock.Step(1));  // only the call's sleep is left
  event->WaitIdle();
  EXPECT_EQ(insideResult, 0);
  EXPECT_EQ(insideAt, 0);
  EXPECT_EQ(task->Count(), 1u);
  EXPECT_EQ(event->TimerStatus(), 0);
}

TEST_F(DeamonTest, TwoStopsAtOnceBothComplete) {
  auto task = std::make_shared<Task>(std::vector<int>{5});
  DeamonEventPtr event = makeEvent("t", 10, task);
  event->Run();
  runUntil(*task, 1);
  std::atomic<int> waited{0};
  std::vector<double> returned(2, -1);
  std::vector<std::thread> stoppers;
  for (int i = 0; i < 2; ++i) {
    stoppers.emplace_back([&, i] {
      if (stopEvent(event)) ++waited;
      returned[i] = clock.Seconds();
    });
  }
  awaitTimerEnd(event);
  ASSERT_TRUE(clock.Step(3));  // the call and both stoppers
  for (std::thread& stopper : stoppers) stopper.join();
  EXPECT_EQ(waited, 1);  // one of them waited for the timer, the other for the idle event
  EXPECT_EQ(returned, (std::vector<double>{5, 5}));
  EXPECT_EQ(task->Count(), 1u);
  EXPECT_EQ(event->TimerStatus(), 0);
}

TEST_F(DeamonTest, OutsideStopWaitingForACallThatStopsFromInsideBothComplete) {
  auto task = std::make_shared<Task>(std::vector<int>{5});
  DeamonEventPtr event = makeEvent("t", 10, task);
  std::atomic<int> insideResult{-1};
  task->inside = [&](size_t) {
    CurrentClock().SleepFor(seconds(2));  // the outside stop is waiting by now
    insideResult = event->Stop();
  };
  event->Run();
  runUntil(*task, 1);
  double returned = -1;
  std::thread stopper([&] {
    stopEvent(event);
    returned = clock.Seconds();
  });
  awaitTimerEnd(event);
  ASSERT_TRUE(clock.Step(2));  // t=2: the call stops the event from inside
  ASSERT_TRUE(clock.Step(2));  // t=7: the call ends
  stopper.join();
  EXPECT_EQ(insideResult, 0);
  EXPECT_EQ(returned, 7);
  EXPECT_EQ(task->Count(), 1u);
  EXPECT_EQ(event->TimerStatus(), 0);
}

TEST_F(DeamonTest, StopOfAnIdleEventAndRunOfARunningOneDoNothing) {
  auto task = std::make_shared<Task>(std::vector<int>{0});
  DeamonEventPtr event = makeEvent("t", 10, task);
  EXPECT_FALSE(event->Stop());
  EXPECT_EQ(event->TimerStatus(), 0);
  event->Run();
  event->Run();
  runUntil(*task, 1);  // two threads wait on the clock, not four
  EXPECT_EQ(task->Count(), 1u);
  EXPECT_EQ(event->TimerStatus(), 1);
  EXPECT_TRUE(stopEvent(event));
}

TEST_F(DeamonTest, AFailingCallIsLoggedAndTheNextTickComes) {
  auto task = std::make_shared<Task>(std::vector<int>{0}, 2);
  task->inside = [](size_t index) {
    if (index == 0) throw std::runtime_error("cycle failed");
  };
  DeamonEventPtr event = makeEvent("t", 10, task);
  event->Run();
  runUntil(*task, 2);
  EXPECT_EQ(task->Starts(), (std::vector<double>{0, 10}));
  EXPECT_TRUE(stopEvent(event));
}

TEST(DeamonEventArrayTest, AddRefusesASecondEventOfTheSameName) {
  auto a = std::make_shared<DeamonEvent>("deamonService", 10, [] {});
  auto b = std::make_shared<DeamonEvent>("deamonService", 5, [] {});
  auto c = std::make_shared<DeamonEvent>("other", 5, [] {});
  DeamonEventArray empty;
  DeamonEventArray one = empty.Add(a);
  EXPECT_TRUE(empty.empty());  // the given list stays as it was
  EXPECT_EQ(one, DeamonEventArray{a});
  EXPECT_EQ(one.Add(b), DeamonEventArray{a});
  EXPECT_EQ(one.Add(c), (DeamonEventArray{a, c}));
}

TEST(DeamonEventArrayTest, RemoveByPositionAndByIdentity) {
  auto a = std::make_shared<DeamonEvent>("a", 1, [] {});
  auto b = std::make_shared<DeamonEvent>("b", 1, [] {});
  auto namedLikeA = std::make_shared<DeamonEvent>("a", 1, [] {});
  DeamonEventArray list{a, b};
  EXPECT_EQ(list.Remove(0), DeamonEventArray{b});
  EXPECT_EQ(list.Remove(1), DeamonEventArray{a});
  EXPECT_EQ(list.RemoveValue(b), DeamonEventArray{a});
  EXPECT_EQ(list.RemoveValue(namedLikeA), list);
  EXPECT_EQ(list, (DeamonEventArray{a, b}));
}

class DeamonMgrTest : public DeamonTest {
 protected:
  void SetUp() override {
    DeamonTest::SetUp();
    mgr.Init();
  }
  DeamonEventMgr mgr;
};

TEST_F(DeamonMgrTest, RemoveAllOnAnEmptyManagerDoesNothing) {
  mgr.RemoveAll();
  EXPECT_TRUE(mgr.Events().empty());
}

TEST_F(DeamonMgrTest, RunStartsListedEventsAndStopKeepsThemListed) {
  auto task = std::make_shared<Task>(std::vector<int>{0});
  DeamonEventPtr event = makeEvent("deamonService", 10, task);
  mgr.Add(event);
  EXPECT_EQ(event->TimerStatus(), 0);  // not running yet
  mgr.Run();
  runUntil(*task, 1);
  mgr.Stop();
  EXPECT_EQ(event->TimerStatus(), 0);
  EXPECT_EQ(mgr.Events(), DeamonEventArray{event});
  mgr.RemoveAll();
  EXPECT_TRUE(mgr.Events().empty());
}

TEST_F(DeamonMgrTest, AddWhileRunningStartsTheEventButNotADuplicate) {
  mgr.Run();
  auto task = std::make_shared<Task>(std::vector<int>{0});
  DeamonEventPtr first = makeEvent("deamonService", 10, task);
  DeamonEventPtr duplicate = makeEvent("deamonService", 10, task);
  mgr.Add(first);
  runUntil(*task, 1);
  mgr.Add(duplicate);
  EXPECT_EQ(duplicate->TimerStatus(), 0);
  EXPECT_EQ(mgr.Events(), DeamonEventArray{first});
  ASSERT_TRUE(clock.Settle(2));  // still only the first event's two threads
  mgr.RemoveAll();
  EXPECT_EQ(first->TimerStatus(), 0);
}

TEST_F(DeamonMgrTest, RemoveUnlistsAndStopsTheEvent) {
  auto task = std::make_shared<Task>(std::vector<int>{0});
  DeamonEventPtr event = makeEvent("a", 10, task);
  mgr.Add(event);
  mgr.Run();
  runUntil(*task, 1);
  mgr.Remove(event);
  EXPECT_TRUE(mgr.Events().empty());
  EXPECT_EQ(event->TimerStatus(), 0);
}

TEST_F(DeamonMgrTest, StopFromInsideTheCallStopsTheService) {
  auto task = std::make_shared<Task>(std::vector<int>{3});
  DeamonEventPtr event = makeEvent("deamonService", 10, task);
  task->inside = [&](size_t) { mgr.Stop(); };
  mgr.Add(event);
  mgr.Run();
  awaitTimerEnd(event);
  ASSERT_TRUE(clock.Step(1));  // the call's sleep
  event->WaitIdle();
  EXPECT_EQ(task->Count(), 1u);
  EXPECT_EQ(event->TimerStatus(), 0);
}

TEST(DeamonMgrInstanceTest, EveryThreadGetsTheSameManager) {
  DeamonEventMgr* seen[2] = {};
  std::thread a([&] { seen[0] = GetDeamonEventMgrInstace(); });
  std::thread b([&] { seen[1] = GetDeamonEventMgrInstace(); });
  a.join();
  b.join();
  EXPECT_NE(seen[0], nullptr);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[0], GetDeamonEventMgrInstace());
}
}  // namespace
