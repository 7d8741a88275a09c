// The service dialog as the seller uses it, against the fake marketplace on loopback with the
// real login window: its layout and the state it shows; "启动" with a logged-out session opens
// the login window over the main window, a scripted login starts the service under the nick;
// "停止" and "注销" change the dialog and the status bar; after "注销" and a restart a start
// needs a new login, and closing the login window unused leaves the service stopped. Closing
// the dialog during a start and quitting while the login window is open end cleanly. Opened
// from the main window's menu, the login window stands centred over the main window. Real X
// input: a click on "注销" reaches it, and the seller logs in by clicking and typing into the
// login page opened from the dialog.
#include "app/service/SvcWin.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QEventLoop>
#include <QImage>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

#include "app/service/SvcWinActions.h"
#include "app/shell/MWindow.h"
#include "app/shell/MenuDialogs.h"
#include "service/CookieSource.h"
#include "service/DeamonEventMgr.h"
#include "service/Member.h"
#include "service/SavedSession.h"
#include "tests/app/service/WebLoginEnvironment.h"
#include "widgetkit/Controls.h"

namespace {
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class SvcWinTest : public WebLoginFixture {
 protected:
  void SetUp() override {
    WebLoginFixture::SetUp();
    GetSystemConfigInstance()->Set("check_order_timeout", "3600");
  }
  void TearDown() override {
    EXPECT_TRUE(Eventually([] { return ServiceActionsRunning() == 0; }));
    if (win) win->Dispose();
    stopAllService();
    serviceRunning = false;
    WebLoginFixture::TearDown();
  }

  // The dialog as the menu opens it, shown without its own modal loop so the test goes on.
  void Open() {
    auto [made, err] = NewSvcWin(&owner);
    ASSERT_FALSE(err);
    win = made;
    win->setWindowModality(Qt::WindowModal);  // as RunModal makes it
    win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
  }

  QPushButton* button(const char* name) { return FindControl<QPushButton>(win, name); }
  std::string text(const char* name) {
    return FromQString(FindControl<QLabel>(win, name)->text());
  }
  void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }
  // The dialog shows the state: the two labels and which buttons are enabled.
  bool shows(const std::string& status, const std::string& account, bool run, bool stop,
             bool relogin) {
    return text("statusLabel") == status && text("accountLabel") == account &&
           button("runBtn")->isEnabled() == run && button("stopBtn")->isEnabled() == stop &&
           button("reloginBtn")->isEnabled() == relogin;
  }
  bool showsRunning() { return shows("运行中...", "墨鹬小店", false, true, true); }
  bool showsStopped() { return shows("已停止", "无", true, false, false); }

  // Whether the login window's page shows its form (asked without waiting).
  bool LoginFormShownNow() {
    if (!browser()) return false;
    browser()->page()->runJavaScript(
        "document.getElementById('J_StaticForm') !== null",
        [shown = formShown](const QVariant& result) { *shown = result.toBool(); });
    return *formShown;
  }
  std::shared_ptr<bool> formShown = std::make_shared<bool>(false);
  // The seller logs in inside the login window; it then closes itself.
  void LogInThroughTheWindow() {
    ASSERT_TRUE(Eventually([this] { return loginWindow() != nullptr; }));
    ASSERT_TRUE(LoginFormShown(browser()));
    SubmitLogin(browser()->page(), kFakeLoginUser, kFakeLoginPassword);
    ASSERT_TRUE(Eventually([this] { return loginWindow() == nullptr; }));
  }
  // The program starts again over the same store: a new session restored from the saved one.
  void Restart() {
    http = NewMyHttp();
    mainHttp = http.get();
    InitCookie();
  }
  // The status-bar texts of the dialog's actions and of stopping, in order.
  std::vector<std::string> actionTexts() const {
    std::vector<std::string> shown;
    for (const std::string& text : statusBar.Texts()) {
      if (text == "停止中..." || text == "注销中..." || text == "已停止" || text == "已注销") {
        shown.push_back(text);
      }
    }
    return shown;
  }

  SvcWin* win = nullptr;
};

TEST_F(SvcWinTest, LayoutAndTheStoppedState) {
  Open();
  EXPECT_EQ(FromQString(win->windowTitle()), "服务管理 -- 墨鹬自动发货助手2014");
  EXPECT_EQ(win->size(), QSize(400, 100));
  EXPECT_EQ(win->minimumSize(), QSize(400, 100));
  EXPECT_EQ(win->maximumSize(), QSize(400, 100));
  EXPECT_TRUE(win->windowFlags().testFlag(Qt::Tool)) << "a small caption";
  EXPECT_EQ(win->parentWidget(), &owner);
  EXPECT_EQ(button("runBtn")->geometry(), QRect(150, 10, 40, 22));
  EXPECT_EQ(button("stopBtn")->geometry(), QRect(200, 10, 40, 22));
  EXPECT_EQ(button("reloginBtn")->geometry(), QRect(200, 40, 40, 22));
  EXPECT_EQ(FindControl<QLabel>(win, "statusLabel")->geometry(), QRect(90, 10, 50, 20));
  EXPECT_EQ(FindControl<QLabel>(win, "accountLabel")->geometry(), QRect(90, 40, 105, 20));
  EXPECT_EQ(FromQString(button("runBtn")->text()), "启动");
  EXPECT_EQ(FromQString(button("stopBtn")->text()), "停止");
  EXPECT_EQ(FromQString(button("reloginBtn")->text()), "注销");
  std::vector<std::string> captions;
  for (QLabel* label : win->findChildren<QLabel*>()) {
    if (label->objectName().isEmpty()) captions.push_back(FromQString(label->text()));
  }
  EXPECT_THAT(captions, ElementsAre("运行状态：", "淘宝帐户："));
  EXPECT_TRUE(showsStopped());
  EXPECT_NE(SaveScreenshot(win, "svcwin_stopped"), "");
}

TEST_F(SvcWinTest, OpenedWhileRunningShowsTheNick) {
  serviceRunning = true;
  sellerNick.Set("墨鹬小店");
  Open();
  EXPECT_TRUE(showsRunning());
}

// A nick longer than its label keeps off "注销": X shows the button as the button paints
// itself, the label says the nick cut with an ellipsis, and hovering it shows the whole nick.
TEST_F(SvcWinTest, ALongNickKeepsOffLogOutCutWithAnEllipsisWholeInItsToolTip) {
  if (!RealInputAvailable()) GTEST_SKIP() << "no X display for real input";
  const std::string nick = "墨鹬小店旗舰店官方授权游戏点卡专营店";
  serviceRunning = true;
  sellerNick.Set(nick);
  Open();
  auto* label = FindControl<QLabel>(win, "accountLabel");
  QPushButton* logOut = button("reloginBtn");
  EXPECT_TRUE(FromQString(label->text()).ends_with("…")) << FromQString(label->text());
  EXPECT_EQ(FromQString(label->toolTip()), nick);
  EXPECT_LE(label->geometry().right(), logOut->geometry().left());

  const std::string shot = SaveScreenshot(win, "svcwin_long_nick");
  ASSERT_NE(shot, "");
  const QImage onScreen =
      QImage(QString::fromStdString(shot)).convertToFormat(QImage::Format_ARGB32);
  const QImage own = logOut->grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QPoint at = logOut->mapTo(win, QPoint(0, 0));
  int compared = 0, differing = 0;
  for (int y = 0; y < own.height(); ++y) {
    for (int x = 0; x < own.width(); ++x) {
      const QRgb mine = own.pixel(x, y);
      if (qAlpha(mine) < 255) continue;  // the button's rounded corners
      const QRgb shown = onScreen.pixel(at.x() + x, at.y() + y);
      ++compared;
      differing += std::abs(qGray(mine) - qGray(shown)) > 40;
    }
  }
  ASSERT_GT(compared, 0);
  EXPECT_LT(differing * 50, compared)
      << differing << " of " << compared << " pixels of \"注销\" differ on the screen: " << shot;

  ASSERT_TRUE(RealPoint(label));
  EXPECT_EQ(ShownToolTip(), nick);
}

TEST_F(SvcWinTest, StartLogInStopLogOutAndRestart) {
  Open();
  click("runBtn");
  EXPECT_FALSE(button("runBtn")->isEnabled()) << "disabled at once";
  ASSERT_TRUE(Eventually([this] { return loginWindow() != nullptr; }));
  QWidget* login = loginWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(login));
  EXPECT_EQ(login->frameGeometry(), QRect(100 + 250, 60 + 150, 300, 300)) << "centred";
  // Owned by the dialog that was modal when it opened, and modal on it only.
  EXPECT_EQ(login->parentWidget(), win);
  EXPECT_EQ(login->windowHandle()->modality(), Qt::WindowModal);
  EXPECT_TRUE(!button("runBtn")->isEnabled() && !button("stopBtn")->isEnabled() &&
              !button("reloginBtn")->isEnabled());

  LogInThroughTheWindow();
  ASSERT_TRUE(Eventually([this] { return showsRunning(); }));
  EXPECT_TRUE(serviceRunning);
  EXPECT_TRUE(IsLogon()) << "the cookies reached the session's jar";
  EXPECT_THAT(Setting("cookies_string_map"), HasSubstr(fake().SessionCookie()));
  EXPECT_NE(SaveScreenshot(win, "svcwin_running"), "");

  click("stopBtn");
  EXPECT_FALSE(button("stopBtn")->isEnabled());
  EXPECT_FALSE(button("reloginBtn")->isEnabled());
  ASSERT_TRUE(Eventually([this] { return showsStopped(); }));
  EXPECT_THAT(actionTexts(), ElementsAre("停止中...", "已停止"));

  click("runBtn");  // still logged in: no login window
  ASSERT_TRUE(Eventually([this] { return showsRunning(); }));
  EXPECT_EQ(loginWindow(), nullptr);

  click("reloginBtn");
  ASSERT_TRUE(Eventually([this] { return showsStopped(); }));
  EXPECT_THAT(actionTexts(), ElementsAre("停止中...", "已停止", "注销中...", "已停止", "已注销"));
  EXPECT_EQ(statusBar.Texts().back(), "已注销");
  EXPECT_EQ(Setting("cookies_string_map"), "");
  EXPECT_FALSE(IsLogon());

  // A restart restores no session: the start asks for a login, and the seller closes the
  // window without logging in.
  Restart();
  click("runBtn");
  ASSERT_TRUE(Eventually([this] { return loginWindow() != nullptr; }));
  ASSERT_TRUE(LoginFormShown(browser()));
  loginWindow()->close();
  ASSERT_TRUE(Eventually([this] { return showsStopped(); }));
  EXPECT_FALSE(serviceRunning);
}

TEST_F(SvcWinTest, ClosingTheDialogDuringAStartTakesItsLoginWindowAlongAndIsHarmless) {
  Open();
  click("runBtn");
  ASSERT_TRUE(Eventually([this] { return loginWindow() != nullptr; }));
  win->Dispose();  // the login window it owns goes with it, and the start's wait ends
  win = nullptr;
  EXPECT_EQ(loginWindow(), nullptr);
  ASSERT_TRUE(Eventually([] { return ServiceActionsRunning() == 0; }));
  EXPECT_FALSE(serviceRunning);
  QTest::qWait(100);  // the late refresh finds no dialog
}

// Runs the steps one after another from a timer while the UI thread's loops (the modal
// dialog's included) go on; each step is retried until it gives true. Gives whether all were
// done in time; when they were not, the modal windows still open are closed, so that their
// loops end. A step may process events itself (it is not run again meanwhile).
bool RunSteps(std::vector<std::function<bool()>> steps) {
  size_t next = 0;
  bool busy = false;
  QEventLoop loop;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (busy) return;
    busy = true;
    if (next < steps.size() && steps[next]()) ++next;
    busy = false;
    if (next == steps.size()) loop.quit();
  });
  QTimer::singleShot(60000, &loop, [&] {
    tick.stop();
    for (int i = 0; i < 5 && QApplication::activeModalWidget(); ++i) {
      QApplication::activeModalWidget()->close();
    }
    loop.quit();
  });
  tick.start(20);
  loop.exec();
  return next == steps.size();
}

// The seller opens "服务管理" from the main window's menu and starts the service with a login.
TEST_F(SvcWinTest, FromTheMainWindowsMenuWithALogin) {
  MWindow mainWindow(orderInstance());
  mainWindow.setGeometry(60, 40, 900, 640);
  mainWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
  setup.reset();
  setup = std::make_unique<LoginWindowSetup>(&mainWindow);
  QAction* entry = mainWindow.MenuAction("serviceMgr");
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->isEnabled());
  EXPECT_EQ(FromQString(entry->text()), "服务管理");

  SvcWin* dialog = nullptr;
  QRect loginPlace;
  QTimer::singleShot(0, entry, &QAction::trigger);  // runs the dialog's modal loop
  const bool done = RunSteps({
      [&] {
        dialog = mainWindow.findChild<SvcWin*>();
        return dialog && dialog->isVisible() && dialog->isModal();
      },
      [&] {
        win = dialog;
        if (!showsStopped()) return false;
        click("runBtn");
        return true;
      },
      [&] {
        if (!loginWindow() || !loginWindow()->isVisible()) return false;
        loginPlace = loginWindow()->frameGeometry();
        return true;
      },
      [&] { return LoginFormShownNow(); },
      [&] {
        SubmitLogin(browser()->page(), kFakeLoginUser, kFakeLoginPassword);
        return true;
      },
      [&] { return loginWindow() == nullptr && showsRunning(); },
      [&] {
        win = nullptr;
        dialog->reject();  // the seller closes the dialog; the menu's opener disposes of it
        return true;
      },
      [&] { return mainWindow.findChild<SvcWin*>() == nullptr; },
  });
  win = nullptr;
  ASSERT_TRUE(done);
  const QRect over = mainWindow.frameGeometry();
  EXPECT_EQ(loginPlace, QRect(over.x() + (over.width() - 300) / 2,
                              over.y() + (over.height() - 300) / 2, 300, 300))
      << "centred over the main window";
  EXPECT_TRUE(serviceRunning);
  EXPECT_EQ(sellerNick.Get(), "墨鹬小店");
}

// The centre of the control on the screen.
QPoint ScreenCentre(const QWidget* control) {
  return control->mapToGlobal(control->rect().center());
}

TEST_F(SvcWinTest, ARealClickOnLogOutReachesTheButton) {
  serviceRunning = true;
  sellerNick.Set("墨鹬小店");
  Open();
  EXPECT_EQ(CoveredControls(win), std::vector<std::string>{});
  if (!RealInputAvailable()) GTEST_SKIP() << "no X display for real input";
  RealClick(ScreenCentre(button("reloginBtn")));
  EXPECT_TRUE(Eventually([this] { return showsStopped(); }));
  EXPECT_TRUE(Eventually([this] { return !statusBar.Texts().empty() &&
                                          statusBar.Texts().back() == "已注销"; }));
}

// The screen position of the centre of a page element (by its name) in the login browser, once
// the page has laid it out; none yet when the page cannot tell.
std::optional<QPoint> ElementCentre(QWebEngineView* web, const std::string& name) {
  auto centre = std::make_shared<std::optional<QPoint>>();
  const std::string script = "(function(){var e=document.getElementsByName('" + name +
                             "')[0]; if(!e) return null; var r=e.getBoundingClientRect();"
                             " return [r.left + r.width / 2, r.top + r.height / 2];})()";
  web->page()->runJavaScript(QString::fromStdString(script), [centre](const QVariant& result) {
    const QVariantList xy = result.toList();
    if (xy.size() == 2) *centre = QPoint(qRound(xy[0].toDouble()), qRound(xy[1].toDouble()));
  });
  if (!WaitUntil([&] { return centre->has_value(); }, std::chrono::seconds(2))) return {};
  return web->mapToGlobal(**centre);
}

// The seller opens "服务管理" from the menu, clicks "启动", and logs in by clicking into the
// login page's fields and typing: the page takes the input, the marketplace gets the login,
// and the dialog shows the service running under the nick.
TEST_F(SvcWinTest, TheLoginPageTakesTypedInputWhenOpenedFromTheServiceDialog) {
  if (!RealInputAvailable()) GTEST_SKIP() << "no X display for real input";
  MWindow mainWindow(orderInstance());
  mainWindow.move(60, 40);
  mainWindow.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&mainWindow));
  setup.reset();
  setup = std::make_unique<LoginWindowSetup>(&mainWindow);

  SvcWin* dialog = nullptr;
  std::optional<QPoint> user, password;
  QTimer::singleShot(0, mainWindow.MenuAction("serviceMgr"), &QAction::trigger);
  const bool done = RunSteps({
      [&] {
        dialog = mainWindow.findChild<SvcWin*>();
        return dialog && dialog->isVisible() && QTest::qWaitForWindowExposed(dialog);
      },
      [&] {
        win = dialog;
        if (!showsStopped()) return false;
        RealClick(ScreenCentre(button("runBtn")));
        return true;
      },
      [&] { return loginWindow() && loginWindow()->isVisible() && LoginFormShownNow(); },
      [&] {
        user = ElementCentre(browser(), "TPL_username");
        password = ElementCentre(browser(), "TPL_password");
        return user && password;
      },
      [&] {
        EXPECT_EQ(CoveredControls(loginWindow()), std::vector<std::string>{});
        QTest::qWait(300);  // the page drawn
        SaveScreenshot(loginWindow(), "svcwin_login_before_typing");
        RealClick(*user);
        RealType(kFakeLoginUser);
        RealClick(*password);
        RealType(kFakeLoginPassword);
        RealKeys("Return");
        return true;
      },
      [&] { return loginWindow() == nullptr && showsRunning(); },
      [&] {
        win = nullptr;
        dialog->reject();
        return true;
      },
      [&] { return mainWindow.findChild<SvcWin*>() == nullptr; },
  });
  win = nullptr;
  if (!done && loginWindow()) loginWindow()->close();
  ASSERT_TRUE(done) << "the typed login did not reach the marketplace";
  EXPECT_TRUE(serviceRunning);
  EXPECT_EQ(sellerNick.Get(), "墨鹬小店");
}

// Last: the program quits while the menu's dialog runs and the login window is open.
TEST_F(SvcWinTest, QuittingWhileTheLoginWindowIsOpen) {
  QTimer::singleShot(0, &owner, [this] { OpenSvcWin(&owner); });
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &owner, [this] {
    auto* dialog = owner.findChild<SvcWin*>();
    if (!dialog || !dialog->isVisible()) return;
    if (!loginWindow()) {
      if (dialog->findChild<QPushButton*>("runBtn")->isEnabled()) {
        QTest::mouseClick(dialog->findChild<QPushButton*>("runBtn"), Qt::LeftButton);
      }
      return;
    }
    QCoreApplication::quit();  // as "退出" does, while both windows are open
  });
  poll.start(50);
  qApp->exec();
  poll.stop();
  EXPECT_EQ(loginWindow(), nullptr);
  EXPECT_TRUE(Eventually([] { return ServiceActionsRunning() == 0; }));
  EXPECT_EQ(owner.findChild<SvcWin*>(), nullptr) << "the dialog's loop ended and it was disposed";
  EXPECT_FALSE(serviceRunning);
}

}  // namespace

int main(int argc, char** argv) { return RunWebLoginTests(argc, argv); }
