// The question "自动更新" as the version check's thread asks it once the main window exists:
// made on the UI thread through the message-box service while the thread waits, owned by the
// main window, OK and Cancel; looked at as the seller sees it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <future>
#include <thread>

#include "app/upgrade/Upgrade.h"
#include "tests/widgetkit/WindowTest.h"
#include "widgetkit/Controls.h"

namespace {
const String kTitle = "自动更新";
const String kText =
    "新的版本已经下载完成，立即更新吗？\r\n\r\n【确定】立即重启程序，以完成更新\r\n"
    "【取消】下次启动程序时更新";

class UpgradeQuestionTest : public WindowTest {};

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
  QWidget mainWindow;
  mainWindow.setObjectName("mainWindow");
  mainWindow.resize(600, 400);
  mainWindow.show();
  QtMessageBoxPresenter presenter;
  presenter.SetMainWindow(&mainWindow);
  UiMessageBoxes realBoxes(presenter);
  SetCurrentMessageBoxes(&realBoxes);

  for (const char* button : {"okButton", "cancelButton"}) {
    // The box runs its own loop on the UI thread: it is looked at and answered from there.
    bool answered = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (answered || !box || !box->isVisible()) continue;
        answered = true;
        EXPECT_EQ(box->parentWidget(), &mainWindow);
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
  SetCurrentMessageBoxes(&uiBoxes);
}
}  // namespace
