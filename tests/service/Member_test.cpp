// Service control through the fake marketplace: the login check, the start with and without a
// login, the stop texts, a start that replaces or ends a running service, and the cycle
// interval from its setting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "service/Member.h"
#include "service/ServiceState.h"
#include "tests/service/ServiceCycleFixture.h"

namespace {
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The lines of a log text that contain the needle.
std::vector<std::string> linesWith(const std::string& log, const std::string& needle) {
  // Lines are split on '\n'. A trailing newline adds no empty line, because the loop stops once
  // begin reaches the end, and an empty log gives no lines at all.
  std::vector<std::string> found;
  size_t begin = 0;
  while (begin < log.size()) {
    size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(begin, end - begin);
    if (line.find(needle) != std::string::npos) found.push_back(line);
    begin = end + 1;
  }
  return found;
}

class MemberTest : public ServiceCycleFixture {
 protected:
  // SetStatusOp with its log lines.
  std::pair<JsonMap, bool> Request(const std::string& op) {
    // Capture has to start before the call, so that the start's own log lines land in `log` for
    // later checks.
    testing::internal::CaptureStderr();
    auto result = SetStatusOp(op);
    log = testing::internal::GetCapturedStderr();
    return result;
  }
  // The start opened the login window once and failed without a nick.
  void ExpectNoNickAfterOneLogin(const std::pair<JsonMap, bool>& started) {
    // Code 0 with the log-in-first message and a false flag; the window was opened exactly once,
    // and neither a running service nor an event was left behind.
    EXPECT_EQ(started.first, Result(0, "请先登录淘宝后再进行启动操作！"));
    EXPECT_FALSE(started.second);
    EXPECT_EQ(loginWindow.opened, 1);
    EXPECT_FALSE(serviceRunning);
    EXPECT_THAT(Events(), IsEmpty());
  }
  std::string log;
};

TEST_F(MemberTest, LoggedInSessionCountsAsLoggedOn) { EXPECT_TRUE(IsLogon()); }

// A sold-items fetch that fails outright does not count as logged out. Only a page recognised as a
// login page does.
TEST_F(MemberTest, AFailedFetchCountsAsLoggedOn) {
  fake.FailNext(kSoldItemsPath, 1);
  EXPECT_TRUE(IsLogon());
}

TEST_F(MemberTest, LoginPagesCountAsLoggedOutAndOnlyAnExcerptIsLogged) {
  const std::string tail(4000, 'z');
  // Both pages are padded with 4000 characters. Exactly one "login page: " line must appear, under
  // 200 characters, and the whole capture must stay under 300.
  for (const std::string& page :
       {FakeMarketplace::LoginPage() + tail,
        "<html><p>为保障安全，请确认密码</p>\r\n<input name=\"token\" value=\"" + tail + "\">"}) {
    fake.SetSoldListPage(page);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(IsLogon());
    const std::string written = testing::internal::GetCapturedStderr();
    const auto lines = linesWith(written, "login page: ");
    ASSERT_EQ(lines.size(), 1u) << written;
    EXPECT_LT(lines[0].size(), 200u);
    EXPECT_LT(written.size(), 300u) << "never the whole page";
  }
}

// With the session cookie on every host, the start opens no window and reads the nick. It stores
// the trade host's cookie in cookies_string_map and registers a single "deamonService" event whose
// timer status is 1.
TEST_F(MemberTest, LoggedInStartReadsTheNickSavesTheCookiesAndRegistersOneEvent) {
  browserCookies.PutEverywhere(fake.SessionCookie());
  auto [result, ok] = Request("start");
  EXPECT_EQ(result, Result(1, ""));
  EXPECT_TRUE(ok);
  EXPECT_EQ(loginWindow.opened, 0);
  EXPECT_EQ(sellerNick.Get(), "賣家小號");
  EXPECT_TRUE(serviceRunning);
  EXPECT_THAT(GetSystemConfigInstance()->Get("cookies_string_map"),
              HasSubstr("\"trade.taobao.com\":\"" + fake.SessionCookie() + "\""));
  ASSERT_EQ(Events().size(), 1u);
  EXPECT_EQ(Events()[0]->MethodName(), "deamonService");
  EXPECT_EQ(Events()[0]->TimerStatus(), 1);
  EXPECT_THAT(log, HasSubstr("syn cookie over"));
  ASSERT_FALSE(statusBar.Texts().empty());
  EXPECT_EQ(statusBar.Texts()[0], "运行中...");
}

// The session has expired and the window logs nothing in. The old nick survives, cookies_string is
// cleared, and cookies_string_map keeps its earlier value.
TEST_F(MemberTest, StartOnTheLoginPageWithALoginThatDoesNothingFails) {
  sellerNick.Set("舊暱稱");
  Set("cookies_string", "old=1");
  Set("cookies_string_map", "{\"www.taobao.com\":\"old=1\"}");
  fake.ExpireSession();

  ExpectNoNickAfterOneLogin(Request("start"));
  EXPECT_EQ(sellerNick.Get(), "舊暱稱");
  EXPECT_EQ(GetSystemConfigInstance()->Get("cookies_string"), "");
  EXPECT_EQ(GetSystemConfigInstance()->Get("cookies_string_map"), "{\"www.taobao.com\":\"old=1\"}");
  // The jar was emptied before the seller home page was asked for.
  auto homeRequests = fake.RequestsTo(kSellerHomePath);
  ASSERT_EQ(homeRequests.size(), 1u);
  // No Cookie header on the only seller-home request shows that the jar was emptied before it was
  // sent.
  EXPECT_FALSE(homeRequests[0].HasHeader("Cookie"));
  EXPECT_THAT(log, HasSubstr("synCOokie...."));
  EXPECT_THAT(log, HasSubstr("Can NOT Get Cookie"));
  EXPECT_THAT(log, HasSubstr("获取呢称失败"));
}

TEST_F(MemberTest, StartAfterTheSellerLogsInInTheWindow) {
  fake.ExpireSession();
  LoginSucceedsInTheWindow();

  auto [result, ok] = Request("start");

  EXPECT_EQ(result, Result(1, ""));
  EXPECT_TRUE(ok);
  EXPECT_EQ(loginWindow.opened, 1);
  EXPECT_TRUE(serviceRunning);
  EXPECT_EQ(sellerNick.Get(), "賣家小號");
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_THAT(GetSystemConfigInstance()->Get("cookies_string_map"),
              HasSubstr(fake.SessionCookie()));
}

TEST_F(MemberTest, AnyOtherTextStops) {
  browserCookies.PutEverywhere(fake.SessionCookie());
  // Only the exact text "start" starts. Capitals, a trailing space, the empty text and anything
  // else stop. Each round starts first, so that every stop has a running service to end.
  for (const char* op : {"stop", "", "Start", "start ", "logout"}) {
    SCOPED_TRACE(op);
    ASSERT_TRUE(SetStatusOp("start").second);
    auto [result, ok] = Request(op);
    EXPECT_EQ(result, Result(1, ""));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(serviceRunning);
    EXPECT_THAT(Events(), IsEmpty());
    EXPECT_EQ(statusBar.Texts().back(), "已停止");
  }
}

// Stopping a service that is not running still reports success and registers nothing.
TEST_F(MemberTest, StopWhileStoppedStaysStopped) {
  auto [result, ok] = SetStatusOp("stop");
  EXPECT_EQ(result, Result(1, ""));
  EXPECT_TRUE(ok);
  EXPECT_FALSE(serviceRunning);
  EXPECT_THAT(Events(), IsEmpty());
}

TEST_F(MemberTest, StartWhileRunningReplacesTheEvent) {
  browserCookies.PutEverywhere(fake.SessionCookie());
  ASSERT_TRUE(SetStatusOp("start").second);
  const DeamonEventPtr first = Events().at(0);
  ASSERT_TRUE(SetStatusOp("start").second);
  ASSERT_EQ(Events().size(), 1u);
  // A second start swaps in a new event, so exactly one event is left and the first one has been
  // stopped.
  EXPECT_NE(Events()[0], first);
  EXPECT_EQ(first->TimerStatus(), 0) << "the old event is stopped";
  EXPECT_TRUE(serviceRunning);
}

TEST_F(MemberTest, AFailedStartWhileRunningLeavesTheServiceStopped) {
  browserCookies.PutEverywhere(fake.SessionCookie());
  ASSERT_TRUE(SetStatusOp("start").second);
  const DeamonEventPtr first = Events().at(0);
  // An empty nick makes the second start fail. The first service is ended as well, and the nick
  // read by the first start stays.
  fake.SetSellerNick("");

  EXPECT_FALSE(SetStatusOp("start").second);

  EXPECT_FALSE(serviceRunning);
  EXPECT_THAT(Events(), IsEmpty());
  EXPECT_EQ(first->TimerStatus(), 0);
  EXPECT_EQ(sellerNick.Get(), "賣家小號");
}

struct IntervalCase {
  std::string setting;
  int32_t seconds;
};

// The empty setting defaults to 10. Any other text must be entirely an optionally signed decimal,
// or it gives 0, which is why " 5", "5s", "1.5", "+-5" and "-" all give 0. Values out of range
// clamp: "2147483648" gives INT32_MAX and "-2147483649" gives INT32_MIN.
TEST(ServiceIntervalTest, ParsesTheSettingAsASigned32BitDecimal) {
  const std::vector<IntervalCase> cases = {
      {"", 10},
      {"10", 10},
      {"3", 3},
      {"0", 0},
      {"-5", -5},
      {"+7", 7},
      {"abc", 0},
      {" 5", 0},
      {"5s", 0},
      {"1.5", 0},
      {"+-5", 0},
      {"-", 0},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"99999999999999999999", INT32_MAX},
      {"-2147483649", INT32_MIN},
  };
  for (const IntervalCase& c : cases) {
    EXPECT_EQ(ServiceInterval(c.setting), c.seconds) << "'" << c.setting << "'";
  }
}

// The program starts again: a new session, restored from the saved one.
class MemberRestartTest : public MemberTest {
 protected:
  // The session is reset first, so that only what InitCookie restores from the saved settings is
  // left.
  void Restart() {
    mainHttp->Reset();
    InitCookie();
  }
};

TEST_F(MemberRestartTest, AfterARestartTheSavedSessionReachesTheSellerHomePage) {
  browserCookies.PutEverywhere(fake.SessionCookie());
  ASSERT_TRUE(SetStatusOp("start").second);
  ASSERT_TRUE(SetStatusOp("stop").second);
  Restart();
  // The nick is cleared so that the start has to fetch it again through the restored cookies.
  sellerNick.Set("");
  // The fake sets no cookie on its pages: only the restored ones reach the seller host.
  fake.ClearRequests();

  auto [result, ok] = Request("start");

  EXPECT_EQ(result, Result(1, ""));
  EXPECT_TRUE(ok);
  EXPECT_EQ(loginWindow.opened, 0) << "no new login";
  EXPECT_EQ(sellerNick.Get(), "賣家小號");
  const auto home = fake.RequestsTo(kSellerHomePath);
  ASSERT_FALSE(home.empty());
  EXPECT_THAT(home[0].Header("Cookie"), HasSubstr(fake.SessionCookie()));
}

TEST_F(MemberRestartTest, ASessionThatShowsNoNickTakesTheLoginPath) {
  // The login check passes on the trade host, but the seller host knows no session.
  mainHttp->Reset();
  mainHttp->SetCookieString(kTradeHost, fake.SessionCookie());
  LoginSucceedsInTheWindow();
  Set("cookies_string", "old=1");

  auto [result, ok] = Request("start");

  EXPECT_EQ(result, Result(1, ""));
  EXPECT_TRUE(ok);
  EXPECT_EQ(loginWindow.opened, 1) << "the login window, instead of failing every start";
  EXPECT_EQ(sellerNick.Get(), "賣家小號");
  EXPECT_TRUE(serviceRunning);
  // The login path clears the saved cookies_string, as in the failing start above.
  EXPECT_EQ(GetSystemConfigInstance()->Get("cookies_string"), "");
  EXPECT_THAT(log, HasSubstr("获取呢称失败"));
}

TEST_F(MemberRestartTest, ASessionThatShowsNoNickAndALoginThatDoesNothingFails) {
  mainHttp->Reset();
  mainHttp->SetCookieString(kTradeHost, fake.SessionCookie());
  // The same half-session with a window that logs nothing in ends with one window open and no
  // nick.
  ExpectNoNickAfterOneLogin(Request("start"));
}

}  // namespace
