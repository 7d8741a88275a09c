// The service dialog's actions against the fake marketplace, with the browser's cookie store
// mirrored: the status-bar texts of stop and log out, and that a log-out ends the session for
// good (no restored session after a restart, no browser cookies for the next import), while a
// plain stop keeps the saved session.
#include "app/service/SvcWinActions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "basekit/Hosts.h"
#include "service/CookieSourceMirror.h"
#include "service/SavedSession.h"
#include "service/ServiceState.h"
#include "store/SystemConfig.h"
#include "tests/service/ServiceCycleFixture.h"

namespace {

class SvcWinActionsTest : public ServiceCycleFixture {
 protected:
  void SetUp() override {
    ServiceCycleFixture::SetUp();
    SetCurrentCookieSource(&mirror);
    // Logging in inside the window sets the marketplace's session cookie in the browser.
    loginWindow.whileOpen = [this] {
      const std::string cookie = fake.SessionCookie();
      BrowserCookie session;
      session.name = cookie.substr(0, cookie.find('='));
      session.value = cookie.substr(cookie.find('=') + 1);
      session.domain = "." + kMarketplaceDomain;
      session.httpOnly = true;
      mirror.Add(session);
    };
  }

  // A start that needs the login window, so that the browser holds the session afterwards.
  void StartWithLogin() {
    mainHttp->Reset();
    RunServiceStart();
    ASSERT_EQ(loginWindow.opened.load(), 1);
    ASSERT_TRUE(serviceRunning);
    ASSERT_EQ(sellerNick.Get(), "賣家小號");
    ASSERT_FALSE(Setting("cookies_string_map").empty());
  }

  // The program starts again: a new session restored from the saved one.
  void Restart() {
    http = NewMyHttp();
    mainHttp = http.get();
    InitCookie();
  }

  static std::string Setting(const std::string& key) {
    return GetSystemConfigInstance()->Get(key);
  }

  // The status-bar texts of the dialog's actions and of the stop, in order, from the first
  // one equal to `from` (a cycle under way may show its own texts in between).
  std::vector<std::string> TextsFrom(const std::string& from) {
    std::vector<std::string> all = statusBar.Texts();
    std::vector<std::string> shown;
    for (auto text = std::find(all.begin(), all.end(), from); text != all.end(); ++text) {
      if (*text == "停止中..." || *text == "注销中..." || *text == "已停止" || *text == "已注销") {
        shown.push_back(*text);
      }
    }
    return shown;
  }

  CookieSourceMirror mirror;
};

TEST_F(SvcWinActionsTest, StopShowsItsTextsAndKeepsTheSavedSession) {
  StartWithLogin();
  RunServiceStop();
  EXPECT_FALSE(serviceRunning);
  EXPECT_EQ(TextsFrom("停止中..."), (std::vector<std::string>{"停止中...", "已停止"}));

  const std::string saved = Setting("cookies_string_map");
  Restart();
  EXPECT_TRUE(IsLogon()) << "the saved session is restored";
  EXPECT_EQ(Setting("cookies_string_map"), saved);
}

TEST_F(SvcWinActionsTest, LogoutEndsTheSessionForGood) {
  StartWithLogin();
  Set("cookies_string", "x");
  RunServiceLogout();
  EXPECT_FALSE(serviceRunning);
  EXPECT_EQ(TextsFrom("注销中..."), (std::vector<std::string>{"注销中...", "已停止", "已注销"}));
  EXPECT_EQ(Setting("cookies_string"), "");
  EXPECT_EQ(Setting("cookies_string_map"), "");
  EXPECT_FALSE(IsLogon()) << "the session's cookies are dropped";
  SynCookie();
  EXPECT_EQ(Setting("cookies_string_map"), "") << "an import finds no browser cookies";
  for (const std::string& host : kCookieHosts) {
    EXPECT_FALSE(mirror.Cookies(kHttp + host)) << "the browser still holds cookies for " << host;
  }

  // After a restart the start asks for a login, and the seller closes the window unused.
  Restart();
  EXPECT_FALSE(IsLogon());
  loginWindow.whileOpen = nullptr;
  RunServiceStart();
  EXPECT_EQ(loginWindow.opened.load(), 2);
  EXPECT_FALSE(serviceRunning);
}

}  // namespace
