// The question "自动更新" as the version check's thread asks it once the main window exists:
// made on the UI thread through the message-box service while the thread waits, owned by the
// main window, OK and Cancel; looked at as the seller sees it, and answered by a real click
// however late.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <future>
#include <thread>

#include "app/upgrade/Upgrade.h"
#include "basekit/Clock.h"
#include "tests/fakes/VirtualClock.h"
#include "tests/widgetkit/WindowTest.h"
#include "widgetkit/Controls.h"
#include "widgetkit/UiThread.h"

namespace {
const String kTitle = "自动更新";
const String kText =
    "新的版本已经下载完成，立即更新吗？\r\n\r\n【确定】立即重启程序，以完成更新\r\n"
    "【取消】下次启动程序时更新";

class UpgradeQuestionTest : public WindowTest {
 protected:
  // The real boxes in force over a stand-in main window while it lives; then the scripted
  // ones again.
  struct RealBoxes {
    RealBoxes() {
      mainWindow.setObjectName("mainWindow");
      mainWindow.resize(600, 400);
      mainWindow.show();
      presenter.SetMainWindow(&mainWindow);
      SetCurrentMessageBoxes(&boxes);
    }
    ~RealBoxes() { SetCurrentMessageBoxes(scripted); }
    MessageBoxes* scripted = &CurrentMessageBoxes();
    QWidget mainWindow;
    QtMessageBoxPresenter presenter;
    UiMessageBoxes boxes{presenter};
  };

  static bool Ready(const std::future<bool>& answer) {
    return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
};

TEST_F(UpgradeQuestionTest, AskedOnTheUiThreadWhileTheCheckWaits) {
  boxes.Answer({MessageBoxAnswer::Ok, MessageBoxAnswer::Cancel});
  for (bool expected : {true, false}) {
    std::future<bool> answer =
        std::async(std::launch::async, [] { return MainWindowUpgradeQuestion(kTitle, kText); });
    ASSERT_TRUE(WaitUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(answer.get(), expected);
  }
  std::vector<ScriptedMessageBoxes::Box> shown = boxes.Shown();
  ASSERT_EQ(shown.size(), 2u);
  for (const ScriptedMessageBoxes::Box& box : shown) {
    EXPECT_EQ(box.Title, kTitle);
    EXPECT_EQ(box.Text, kText);
    EXPECT_EQ(box.Buttons, MessageBoxButtons::OkCancel);
    EXPECT_EQ(box.Owner, nullptr);  // the main window
    EXPECT_EQ(box.Thread, std::this_thread::get_id());
  }
}

// The real box over a stand-in main window: its texts as plain text, then OK and Cancel.
TEST_F(UpgradeQuestionTest, TheRealBoxOwnedByTheMainWindow) {
  RealBoxes real;

  for (const char* button : {"okButton", "cancelButton"}) {
    // The box runs its own loop on the UI thread: it is looked at and answered from there.
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (answered || !box || !box->isVisible()) continue;
        answered = true;
        EXPECT_EQ(box->parentWidget(), &real.mainWindow);
        EXPECT_EQ(box->windowTitle(), ToQString(kTitle));
        EXPECT_EQ(box->text(), ToQString(kText));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->buttons().size(), 2);
        std::string shot = SaveScreenshot(box, std::string("UpgradeQuestion-") + button);
        EXPECT_NE(shot, "");
        auto* chosen = box->findChild<QAbstractButton*>(button);
        EXPECT_NE(chosen, nullptr);
        if (chosen) chosen->click();
      }
    });
    poll.start(20);
    std::future<bool> answer =
        std::async(std::launch::async, [] { return MainWindowUpgradeQuestion(kTitle, kText); });
    ASSERT_TRUE(WaitUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        std::chrono::seconds(20)));
    EXPECT_TRUE(answered);
    EXPECT_EQ(answer.get(), std::string(button) == "okButton");
  }
}
// A seller away for longer than the check's wait for the UI comes back and clicks
// "确定": the check gets OK, so it restarts into the update (virtual time makes the wait pass).
TEST_F(UpgradeQuestionTest, AnOkClickedAfterTheChecksBoundStillReachesTheCheck) {
  if (!RealInputAvailable()) GTEST_SKIP() << "real input needs an X display with xdotool";
  RealBoxes real;
  VirtualClock clock;
  clock.HoldWaits(true);  // the bound starts to pass only once the box is there
  SetCurrentClock(&clock);

  // The box runs its own loop on the UI thread: the seller comes back from there.
  bool clicked = false;
  WhenModalShown(
      [&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        clock.HoldWaits(false);
        EXPECT_TRUE(WaitUntil([&] { return clock.Elapsed() >= kUiWaitBound; },
                              std::chrono::seconds(20)));
        clicked = RealClick(box->findChild<QPushButton*>("okButton"));
        EXPECT_TRUE(clicked);
        if (!clicked) box->reject();
      },
      std::chrono::seconds(30));
  std::future<bool> answer =
      std::async(std::launch::async, [] { return MainWindowUpgradeQuestion(kTitle, kText); });
  const bool ended = WaitUntil([&] { return Ready(answer); }, std::chrono::seconds(60));
  EXPECT_TRUE(ended);
  if (!ended) {  // no box came up: the check's wait may pass now, so the check ends
    clock.HoldWaits(false);
    EXPECT_TRUE(WaitUntil([&] { return Ready(answer); }, std::chrono::seconds(20)));
  }
  SetCurrentClock(nullptr);
  EXPECT_TRUE(clicked);
  EXPECT_TRUE(answer.get()) << "the seller's OK did not reach the check";
}
}  // namespace
