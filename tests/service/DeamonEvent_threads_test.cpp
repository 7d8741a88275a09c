// The task runner under concurrent service starts and stops (also run under ThreadSanitizer):
// whatever the interleaving, the task never runs twice at the same time, and concurrent
// starts leave exactly one event listed and running.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "service/DeamonEventMgr.h"

namespace {
// The service's task: counts calls and notes any call that overlaps another.
struct Guarded {
  std::atomic<int> inFlight{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> calls{0};

  void Call() {
    if (inFlight.fetch_add(1) != 0) ++overlaps;
    ++calls;
    std::this_thread::yield();
    inFlight.fetch_sub(1);
  }
};

// What service control does to start the service.
void startService(DeamonEventMgr& mgr, Guarded& task) {
  mgr.Stop();
  mgr.RemoveAll();
  mgr.Add(std::make_shared<DeamonEvent>("deamonService", 0, [&task] { task.Call(); }));
  mgr.Run();
}

TEST(DeamonThreadsTest, ConcurrentStartsLeaveOneRunningEvent) {
  DeamonEventMgr mgr;
  mgr.Init();
  Guarded task;
  std::vector<std::thread> starters;
  for (int i = 0; i < 8; ++i) starters.emplace_back([&] { startService(mgr, task); });
  for (std::thread& starter : starters) starter.join();

  DeamonEventArray events = mgr.Events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]->TimerStatus(), 1);
  mgr.Stop();
  mgr.RemoveAll();
  EXPECT_EQ(events[0]->TimerStatus(), 0);
  EXPECT_EQ(task.overlaps, 0);
  EXPECT_GT(task.calls, 0);
}

TEST(DeamonThreadsTest, StartsStopsAndStopsFromInsideNeverOverlapCalls) {
  DeamonEventMgr mgr;
  mgr.Init();
  Guarded task;
  // Every so often the task itself stops the service, as a lost login does.
  std::atomic<bool> insideStops{true};
  auto cycle = [&] {
    task.Call();
    if (insideStops && task.calls % 50 == 0) mgr.Stop();
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 40; ++round) {
        switch ((t + round) % 4) {
          case 0:
          case 1:
            mgr.Stop();
            mgr.RemoveAll();
            mgr.Add(std::make_shared<DeamonEvent>("deamonService", 0, cycle));
            mgr.Run();
            break;
          case 2:
            mgr.Stop();
            break;
          default:
            mgr.RemoveAll();
            break;
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  insideStops = false;
  DeamonEventArray listed = mgr.Events();
  EXPECT_LE(listed.size(), 1u);
  mgr.Stop();
  mgr.RemoveAll();
  for (const DeamonEventPtr& event : listed) {
    event->WaitIdle();
    EXPECT_EQ(event->TimerStatus(), 0);
  }
  EXPECT_EQ(task.overlaps, 0);
}
}  // namespace
