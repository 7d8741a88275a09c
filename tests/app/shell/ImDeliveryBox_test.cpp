// The IM delivery's message box from the service's worker: made on the UI thread through the
// real box service while the worker waits, owned by the main window, answered by the script.
#include <atomic>
#include <thread>

#include "channels/Wangwang.h"
#include "tests/app/ShellWindowTest.h"

using ImDeliveryBoxTest = ShellWindowTest;

TEST_F(ImDeliveryBoxTest, WorkerWaitsForTheBoxShownOnTheUiThread) {
  const std::thread::id uiThread = std::this_thread::get_id();
  std::atomic<bool> done{false};
  bool sent = true;
  std::thread worker([&] {
    // No IM client on this desktop: the delivery says so in a box and reports failure.
    sent = Wangwang().SendToWW("buyer", "seller", "卡号 1", "201400000001");
    done = true;
  });
  EXPECT_TRUE(WaitUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_FALSE(sent);
  const auto shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Title, "提示");
  EXPECT_EQ(shown[0].Text, "您当前使用的旺旺发货模式，请确定您使用的是旺旺卖家版！");
  EXPECT_EQ(shown[0].Buttons, MessageBoxButtons::Ok);
  EXPECT_EQ(shown[0].Owner, nullptr);  // the main window
  EXPECT_EQ(shown[0].Thread, uiThread);
}
