// Service control requests from several threads at once: two starts open one login window
// and leave one event, and starts and stops in any interleaving leave the flag and the runner
// agreeing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "service/Member.h"
#include "service/ServiceState.h"
#include "tests/service/ServiceCycleFixture.h"

namespace {

class MemberThreadsTest : public ServiceCycleFixture {};

TEST_F(MemberThreadsTest, TwoStartsAtOnceOpenOneLoginWindowAndRegisterOneEvent) {
  fake.ExpireSession();
  loginWindow.whileOpen = [this] {
    // The seller takes a moment, so that the second request arrives while the window is open.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    fake.RenewSession();
    browserCookies.PutEverywhere(fake.SessionCookie());
  };
  bool results[2] = {false, false};
  std::vector<std::thread> starts;
  for (bool& result : results) {
    starts.emplace_back([&result] { result = SetStatusOp("start").second; });
  }
  for (std::thread& start : starts) start.join();

  EXPECT_TRUE(results[0]);
  EXPECT_TRUE(results[1]);
  EXPECT_EQ(loginWindow.opened, 1) << "the second start found the session logged in";
  EXPECT_EQ(loginWindow.mostAtOnce, 1);
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_TRUE(serviceRunning);
}

TEST_F(MemberThreadsTest, StartsAndStopsInAnyOrderLeaveFlagAndRunnerAgreeing) {
  browserCookies.PutEverywhere(fake.SessionCookie());
  for (int round = 0; round < 5; ++round) {
    std::vector<std::thread> requests;
    for (int i = 0; i < 4; ++i) {
      requests.emplace_back([i, round] { SetStatusOp((i + round) % 2 ? "start" : "stop"); });
    }
    for (std::thread& request : requests) request.join();
    const auto events = Events();
    EXPECT_LE(events.size(), 1u);
    EXPECT_EQ(serviceRunning.load(), !events.empty()) << "round " << round;
  }
}

TEST_F(MemberThreadsTest, AStopWhileTheLoginWindowIsOpenNeedNotWaitForItAndEndsThatStart) {
  fake.ExpireSession();
  std::atomic<bool> stopReturned{false};
  std::atomic<bool> stopReturnedWhileOpen{false};
  std::atomic<bool> closedByTheStop{false};
  loginWindow.whileOpen = [&] {
    // The seller leaves the window open; only the stop's close ends it (or the bound).
    closedByTheStop = loginWindow.WaitForClose(std::chrono::seconds(30));
    for (int i = 0; i < 3000 && !stopReturned; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    stopReturnedWhileOpen = stopReturned.load();
  };
  std::pair<JsonMap, bool> started;
  std::thread start([&started] { started = SetStatusOp("start"); });
  while (loginWindow.opened == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::thread stop([&stopReturned] {
    SetStatusOp("stop");
    stopReturned = true;
  });
  stop.join();
  start.join();

  EXPECT_TRUE(closedByTheStop) << "the stop closed the login window";
  EXPECT_TRUE(stopReturnedWhileOpen) << "the stop did not wait for the login window";
  EXPECT_FALSE(started.second) << "the start ended with the stop";
  EXPECT_FALSE(serviceRunning);
  EXPECT_TRUE(Events().empty());
  // The control is free again: a later start runs (and logs in).
  LoginSucceedsInTheWindow();
  EXPECT_TRUE(SetStatusOp("start").second);
  EXPECT_TRUE(serviceRunning);
}

}  // namespace
