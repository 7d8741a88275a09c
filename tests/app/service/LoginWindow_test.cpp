// The marketplace login window with the embedded browser, against the fake marketplace's
// login page over HTTPS on loopback: opened for a waiting thread, centred over its owner,
// window-modal on it, closing itself at the personal home page after a scripted login (the
// cookies, one HTTP-only, reach the session and the saved session), not closing with a query
// behind that page, closed by hand, withdrawn when the program quits, and the browser's
// marketplace cookies dropped when the session is forgotten.
#include "app/service/LoginWindow.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTimer>
#include <QWebEngineProfile>
#include <thread>

#include "service/CookieSource.h"
#include "service/Member.h"
#include "service/SavedSession.h"
#include "tests/app/service/WebLoginEnvironment.h"

namespace {
using ::testing::HasSubstr;
using ::testing::Not;

const std::string kPersonalHome = kHttp + kPersonalHost + kPersonalHomePath;

class LoginWindowTest : public WebLoginFixture {
 protected:
  void TearDown() override {
    if (worker.joinable()) worker.join();
    WebLoginFixture::TearDown();
  }

  // The service's side: asks for the login window on a thread of its own and imports the
  // cookies once it has closed.
  void OpenOnWorker() {
    worker = std::thread([this] { OpenWangwangLoginWin([this] { imported = true; }); });
    ASSERT_TRUE(Eventually([this] { return window() != nullptr; }));
  }
  bool WorkerReturns() {
    const bool closed = Eventually([this] { return window() == nullptr; });
    if (closed && worker.joinable()) worker.join();
    return closed;
  }

  QWidget* window() const { return loginWindow(); }

  std::thread worker;
  std::atomic<bool> imported{false};
};

TEST_F(LoginWindowTest, ScriptedLoginClosesTheWindowAndImportsTheCookies) {
  testing::internal::CaptureStderr();
  OpenOnWorker();
  QWidget* shown = window();
  EXPECT_EQ(shown->windowTitle().toStdString(), "淘宝登录 -- 请登录成功后关闭此窗口");
  EXPECT_EQ(shown->windowModality(), Qt::WindowModal);
  EXPECT_EQ(shown->frameGeometry().size(), QSize(300, 300));
  EXPECT_EQ(shown->frameGeometry().topLeft(), QPoint(100 + 250, 60 + 150));
  EXPECT_EQ(browser()->geometry(), shown->rect()) << "the browser fills the client area";
  EXPECT_TRUE(Eventually(
      [&] { return browser()->url().toString().toStdString() == LoginAddress(); }));

  ASSERT_TRUE(LoginFormShown(browser()));
  QTest::qWait(300);  // the page drawn
  EXPECT_NE(SaveScreenshot(shown, "login_window"), "");
  shown->resize(420, 380);
  EXPECT_TRUE(Eventually([&] { return browser() && browser()->geometry() == shown->rect(); }))
      << "the browser follows the window's size";

  SubmitLogin(browser()->page(), kFakeLoginUser, kFakeLoginPassword);
  ASSERT_TRUE(WorkerReturns()) << "the window closes itself at the personal home page";
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(imported);

  for (const std::string& host : kCookieHosts) {
    auto [cookies, err] = GetCookieInternal(kHttp + host);
    EXPECT_FALSE(err) << host;
    EXPECT_THAT(cookies, HasSubstr(fake().SessionCookie())) << "HTTP-only, for " << host;
    EXPECT_THAT(cookies, HasSubstr("t=8a1f3c")) << host;
  }
  EXPECT_THAT(GetCookieInternal(kHttp + kLoginHost).first, HasSubstr("lgc=" + kFakeLoginUser));
  EXPECT_THAT(GetCookieInternal(kHttp + kTradeHost).first, Not(HasSubstr("lgc=")));
  EXPECT_TRUE(IsLogon()) << "the session's jar holds the cookies";
  EXPECT_THAT(Setting("cookies_string_map"), HasSubstr(fake().SessionCookie()));

  EXPECT_THAT(log, HasSubstr("login window at " + kPersonalHome + "\n"));
  EXPECT_THAT(log, HasSubstr("login window at https://login.taobao.com/member/login.jhtml\n"));
  EXPECT_THAT(log, Not(HasSubstr("TPL_redirect_url"))) << "no query is logged";
  EXPECT_THAT(log, Not(HasSubstr(fake().SessionCookie().substr(8)))) << "no cookie is logged";
  EXPECT_THAT(log, Not(HasSubstr(kFakeLoginPassword)));
}

TEST_F(LoginWindowTest, AQueryBehindTheHomePageKeepsItOpenUntilClosedByHand) {
  OpenOnWorker();
  ASSERT_TRUE(LoginFormShown(browser()));
  SubmitLogin(browser()->page(), kFakeLoginUser, kFakeLoginPassword, kPersonalHome + "?x=1");
  ASSERT_TRUE(Eventually([this] {
    return browser() && browser()->url().toString().toStdString() == kPersonalHome + "?x=1";
  }));
  QTest::qWait(500);
  ASSERT_NE(window(), nullptr) << "a query does not match";

  window()->close();  // by hand: the import runs all the same
  ASSERT_TRUE(WorkerReturns());
  EXPECT_TRUE(imported);
  EXPECT_THAT(Setting("cookies_string_map"), HasSubstr(fake().SessionCookie()));
}

TEST_F(LoginWindowTest, TheSellerHomePageClosesItToo) {
  OpenOnWorker();
  ASSERT_TRUE(LoginFormShown(browser()));
  SubmitLogin(browser()->page(), kFakeLoginUser, kFakeLoginPassword,
              kHttp + kSellerHost + kSellerHomePath);
  ASSERT_TRUE(WorkerReturns());
  EXPECT_TRUE(imported);
}

TEST_F(LoginWindowTest, ClosedByHandWithoutLoginImportsNothing) {
  GetSystemConfigInstance()->Set("cookies_string_map", "{\"old\":\"a=1\"}");
  OpenOnWorker();
  ASSERT_TRUE(LoginFormShown(browser()));
  SubmitLogin(browser()->page(), kFakeLoginUser, "wrong");
  QTest::qWait(300);
  window()->close();
  ASSERT_TRUE(WorkerReturns());
  EXPECT_FALSE(imported);
  EXPECT_EQ(Setting("cookies_string_map"), "{\"old\":\"a=1\"}");
  EXPECT_TRUE(GetCookieInternal(kHttp + kMainWebHost).second);
}

TEST_F(LoginWindowTest, ForgettingTheSessionDropsTheBrowsersMarketplaceCookies) {
  OpenOnWorker();
  ASSERT_TRUE(LoginFormShown(browser()));
  SubmitLogin(browser()->page(), kFakeLoginUser, kFakeLoginPassword);
  ASSERT_TRUE(WorkerReturns());

  // What the browser sends to the personal home page, loaded in a page of the same profile.
  auto cookieSent = [this] {
    QWebEnginePage page(setup->Profile());
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&] { loaded = true; });
    fake().ClearRequests();
    page.load(QUrl(QString::fromStdString(kPersonalHome)));
    EXPECT_TRUE(Eventually([&] { return loaded; }));
    const auto requests = fake().RequestsTo(kPersonalHomePath);
    return requests.empty() ? std::string("<no request>") : requests.back().Header("Cookie");
  };
  EXPECT_THAT(cookieSent(), HasSubstr(fake().SessionCookie()));

  ForgetSavedSession();
  EXPECT_EQ(Setting("cookies_string_map"), "");
  EXPECT_TRUE(GetCookieInternal(kHttp + kMainWebHost).second) << "the copy forgot at once";
  QTest::qWait(200);
  EXPECT_THAT(cookieSent(), Not(HasSubstr("cookie2=")));
  EXPECT_THAT(cookieSent(), Not(HasSubstr("t=")));
}

// Last: the program quits while the window is open; the waiting thread is let go.
TEST_F(LoginWindowTest, QuittingWhileOpenLetsTheWaitingThreadGo) {
  OpenOnWorker();
  QTimer::singleShot(100, qApp, &QCoreApplication::quit);
  qApp->exec();
  ASSERT_TRUE(WorkerReturns());
  EXPECT_FALSE(imported);
}

}  // namespace

int main(int argc, char** argv) { return RunWebLoginTests(argc, argv); }
