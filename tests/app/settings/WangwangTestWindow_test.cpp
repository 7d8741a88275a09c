// The IM test dialog as a seller uses it: the sender filled from ww_sender, each click one IM
// message in the queue without order number, and a queue write that fails.
#include "app/settings/WangwangTestWindow.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include <string>

#include "store/SystemConfig.h"
#include "tests/app/StoreWindowTest.h"
#include "tests/fakes/VirtualClock.h"
#include "widgetkit/Controls.h"

namespace {

// The title and text pair of the box that each successful send shows. Both boxes of the two-click
// test must equal it.
const std::pair<String, String> kQueued = {"提示", "已经添加至发送队列中。（需要启动服务才能正常发送）"};

// Builds on StoreWindowTest, whose owner window, box recorder and database rows these tests use.
class WangwangTestWindowTest : public StoreWindowTest {
 protected:
  // The window is shown so that geometry and visibility read as they would for the seller. The
  // caller owns it, and it closes when the pointer goes.
  std::unique_ptr<WangwangTestWindow> Open() {
    auto window = NewWangwangTestWindow(&owner);
    window->show();
    return window;
  }
  // Clicks "测试发送" and waits for its box.
  void Send(WangwangTestWindow* w) {
    // Counting the boxes first means the wait ends only on a box from this click. Also waiting for
    // the button to be enabled again lets a second Send right after click a live button.
    const size_t before = boxes.Texts().size();
    auto* button = FindControl<Button>(w, "send");
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(WaitUntil([&] { return boxes.Texts().size() > before && button->isEnabled(); }));
  }
};

TEST_F(WangwangTestWindowTest, LayoutAndTheSenderFromTheSettings) {
  GetSystemConfigInstance()->Set("ww_sender", "卖家旺旺");
  auto w = Open();
  EXPECT_EQ(w->windowTitle(), "旺旺发货测试 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(w->size(), QSize(260, 175));
  EXPECT_EQ(FindControl<QLineEdit>(w.get(), "From")->text(), "卖家旺旺");
  EXPECT_EQ(FindControl<QLineEdit>(w.get(), "From")->geometry(), QRect(100, 10, 100, 20));
  EXPECT_EQ(FindControl<QLineEdit>(w.get(), "To")->geometry(), QRect(100, 40, 100, 20));
  EXPECT_EQ(FindControl<QPlainTextEdit>(w.get(), "Msg")->geometry(), QRect(100, 70, 150, 50));
  EXPECT_EQ(FindControl<Button>(w.get(), "send")->geometry(), QRect(90, 140, 80, 25));
}

TEST_F(WangwangTestWindowTest, WithoutASenderSettingFromIsEmpty) {
  auto w = Open();
  EXPECT_EQ(FindControl<QLineEdit>(w.get(), "From")->text(), "");
}

// Two clicks with unchanged fields give two identical rows. The form is not cleared and the queue
// does not merge repeats.
TEST_F(WangwangTestWindowTest, TwoClicksQueueTwoImMessages) {
  auto w = Open();
  FindControl<QLineEdit>(w.get(), "From")->setText("卖家");
  FindControl<QLineEdit>(w.get(), "To")->setText("买家");
  FindControl<QPlainTextEdit>(w.get(), "Msg")->setPlainText("测试<b>消息</b>\n第二行");
  Send(w.get());
  Send(w.get());
  EXPECT_EQ(boxes.Texts(), (std::vector<std::pair<String, String>>{kQueued, kQueued}));
  // The box is owned by the dialog, not by the main window.
  EXPECT_EQ(boxes.Shown()[0].Owner, static_cast<const void*>(w.get()));
  const auto rows = Rows(
      "SELECT `type`, `to`, `from`, `msg`, `order_id`, `alipay_id`, `error_times`, "
      "`create_time`, `enable` FROM `msg_queue` ORDER BY `id`");
  ASSERT_EQ(rows.size(), 2u);
  // Column order is type, to, from, msg, order_id, alipay_id, error_times, create_time, enable.
  // The message is stored as typed, including its markup and newline.
  for (const auto& row : rows) {
    EXPECT_EQ(std::get<int64_t>(row[0].Get()), 2);
    EXPECT_EQ(std::get<std::string>(row[1].Get()), "买家");
    EXPECT_EQ(std::get<std::string>(row[2].Get()), "卖家");
    EXPECT_EQ(std::get<std::string>(row[3].Get()), "测试<b>消息</b>\n第二行");
    EXPECT_EQ(std::get<std::string>(row[4].Get()), "");
    EXPECT_EQ(std::get<std::string>(row[5].Get()), "");
    EXPECT_EQ(std::get<int64_t>(row[6].Get()), 0);
    EXPECT_EQ(std::get<int64_t>(row[7].Get()), 0);
    EXPECT_EQ(std::get<int64_t>(row[8].Get()), 1);
  }
  // The fields stay as they were.
  EXPECT_EQ(FindControl<QLineEdit>(w.get(), "To")->text(), "买家");
}

// Empty From, To and Msg are not refused. One type 2 row with an empty recipient is written.
TEST_F(WangwangTestWindowTest, EmptyFieldsAreQueuedAsTheyAre) {
  auto w = Open();
  Send(w.get());
  EXPECT_EQ(Count("SELECT COUNT(*) FROM `msg_queue` WHERE `to` = '' AND `type` = 2"), 1);
}

TEST_F(WangwangTestWindowTest, AQueueWriteThatGivesUpSaysSoAndTheDialogStays) {
  // The trigger makes every insert fail, so the write retries and then gives up. The virtual clock
  // lets those retries finish without real waiting.
  VirtualClock clock;  // the retries' pauses pass in virtual time
  SetCurrentClock(&clock);
  Exec("CREATE TRIGGER refuse BEFORE INSERT ON `msg_queue` BEGIN SELECT RAISE(ABORT, 'no'); END");
  auto w = Open();
  Send(w.get());
  ASSERT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(boxes.Texts()[0].first, "警告");
  // rfind with position 0 is a starts-with check. Only the prefix of the warning is fixed, and the
  // full text is printed on failure.
  EXPECT_EQ(boxes.Texts()[0].second.rfind("添加至发送队列失败！", 0), 0u) << boxes.Texts()[0].second;
  EXPECT_TRUE(w->isVisible());
  SetCurrentClock(nullptr);
}

// Fills the sender from the settings and the other fields by hand. A non-empty result from
// SaveScreenshot counts as a saved image.
TEST_F(WangwangTestWindowTest, Screenshot) {
  GetSystemConfigInstance()->Set("ww_sender", "墨鹬小店");
  auto w = Open();
  FindControl<QLineEdit>(w.get(), "To")->setText("买家昵称");
  FindControl<QPlainTextEdit>(w.get(), "Msg")->setPlainText("您好，这是一条测试消息。");
  EXPECT_NE(SaveScreenshot(w.get(), "WangwangTestWindow"), "");
}

}  // namespace
