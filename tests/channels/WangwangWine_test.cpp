// The IM delivery against real Win32 windows: the agent drives the fake IM client through the
// Win32 helper under Wine, and each scenario must end exactly as on the simulated desktop
// (result, transcript, message boxes, queue rows, friend requests). Runs in the test script's
// Wine stage (TIDEWELL_WINE_TESTS=1 under xvfb-run); elsewhere it skips itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "channels/Wangwang.h"
#include "platform/HelperWindowSystem.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"
#include "store/db.h"
#include "tests/channels/ImDesktop.h"
#include "tests/fakes/FakeText.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/WineDesktop.h"

// Without the cross compiler the Win32 programs are not built and the tests skip themselves.
#ifndef FAKE_IM_CLIENT_EXE
#define FAKE_IM_CLIENT_EXE ""
#define IM_HELPER_EXE ""
#define WINE_TEST_FOLDER "/tmp/tidewell-wine-tests"
#endif

namespace {
using Fields = std::vector<std::string>;
using Box = std::pair<String, String>;  // a box's title and text
using SendKey = SimulatedDesktop::SendKey;

// The helper's bound on one window message in these tests.
constexpr int kMessageBoundMs = 2000;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// ---- The fake client's script, played on the simulated desktop ----

class SimulatedScript {
 public:
  SimulatedScript(SimulatedDesktop& desktop, ScriptedBrowser& browser) : desktop_(desktop) {
    browser.onOpen = [this](const String& url) {
      const std::string key = "touid=cntaobao";
      size_t at = url.find(key) + key.size();
      std::string buyer = url.substr(at, url.find('&', at) - at);
      if (auto reaction = onLink_.find(buyer); reaction != onLink_.end()) {
        React(buyer, reaction->second);
      }
      return true;
    };
  }

  void Play(const Fields& f) {
    if (f[0] == "classic-main") desktop_.AddClassicMain(f[1], f[2]);
    if (f[0] == "qianniu-main") desktop_.AddQianniuMain(f[1], f[2]);
    if (f[0] == "on-link") onLink_[f[1]] = f[2];
    if (f[0] == "now") React(f[1], f[2]);
  }

 private:
  void React(const std::string& buyer, const std::string& reaction) {
    SimulatedDesktop& d = desktop_;
    for (const std::string& step : Split(reaction, ';')) {
      std::vector<std::string> w = Split(step, ' ');
      std::string from = w.size() > 1 ? w[1] : "";
      if (w[0] == "chat") {
        d.AddClassicChat(buyer, from, w.size() > 2 && w[2] == "ctrl" ? SendKey::CtrlEnter : SendKey::Enter);
      } else if (w[0] == "message-dialog") {
        d.AddMessageDialog();
      } else if (w[0] == "add-friend") {
        d.AddFriendDialog();
      } else if (w[0] == "specified-user") {
        d.AddSpecifiedUserDialog();
      } else if (w[0] == "classic-workbench") {
        d.AddClassicWorkbench(from);
      } else if (w[0] == "chooser") {
        StringArray entries;
        for (const std::string& entry : Split(w[2], '|')) entries.push_back(entry);
        d.AddAccountChooser(entries, [&d, buyer, from](const String& chosen) {
          if (!chosen.empty()) d.AddClassicChat(buyer, from);
        });
      } else if (w[0] == "workbench" && !d.IsOpen(workbench_)) {
        std::string onSearch = w.size() > 2 ? w[2] : "";
        workbench_ = d.AddQianniuWorkbench(from, SendKey::Enter, [&d, onSearch](const String&) {
          if (onSearch == "specified") d.AddSpecifiedUserDialog();
          if (onSearch == "specified-message") {
            d.AddSpecifiedUserDialog([&d] { d.AddMessageDialog(); });
          }
          if (onSearch == "add-friend" || onSearch == "nobody-add-friend") d.AddFriendDialog();
        });
        if (onSearch.starts_with("nobody")) d.SearchFindsNobody(workbench_);
      }
    }
  }

  SimulatedDesktop& desktop_;
  std::map<std::string, std::string> onLink_;
  WindowHandle workbench_ = 0;
};

// ---- One delivery and what it left ----

struct Scenario {
  const char* name;
  const char* tool;  // wangwang_send_tool
  std::vector<Fields> script;
  bool expected;
  // Parks the text and runs the retry check instead of delivering.
  bool retryCheck = false;
  std::string msg = "卡号：A1 密码：P1";
  friend std::ostream& operator<<(std::ostream& out, const Scenario& s) { return out << s.name; }
};

struct Outcome {
  bool Result = false;
  std::vector<std::string> Transcript;
  std::vector<Box> Boxes;
  std::vector<std::string> QueueRows;
  std::vector<std::string> Friends;
  std::vector<String> BrowserUrls;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* out) {
  *out << "result " << o.Result << "; transcript";
  for (const std::string& line : o.Transcript) *out << " [" << line << "]";
  *out << "; boxes " << o.Boxes.size() << "; queue";
  for (const std::string& row : o.QueueRows) *out << " [" << row << "]";
  *out << "; friends " << o.Friends.size() << "; browser " << o.BrowserUrls.size();
}

// Runs the scenario against the window system with fresh time, store and message boxes.
// `play` sets the desktop up; `records` gives its transcript and friend requests.
Outcome Deliver(const Scenario& s, WindowSystem& windows, ScriptedBrowser& browser,
                const std::function<void()>& play,
                const std::function<void(Outcome&)>& records) {
  TempDir dir(true);
  ResetStoreForTests();
  VirtualClock clock;
  ScriptedMessageBoxes boxes;
  SetCurrentClock(&clock);
  SetCurrentWindowSystem(&windows);
  SetCurrentWebOpener(&browser);
  SetCurrentMessageBoxes(&boxes);
  GetSystemConfigInstance()->Set("wangwang_send_tool", s.tool);
  GetSystemConfigInstance()->Set("wangwang_initiative_enable", s.retryCheck ? "1" : "0");
  GetSystemConfigInstance()->Set("wangwang_retry_timeout", "1");
  play();
  Outcome outcome;
  Wangwang agent;
  if (s.retryCheck) {
    agent.AddToRetryList("buyer", "seller", s.msg, "T1");
    agent.CheckRetryList();
    outcome.Result = true;
  } else {
    outcome.Result = agent.SendToWW("buyer", "seller", s.msg, "T1");
  }
  records(outcome);
  outcome.Boxes = boxes.Texts();
  outcome.BrowserUrls = browser.urls;
  for (const MsgQueueNode& row : GetMsgQueueInstance().GetList(3)) {
    outcome.QueueRows.push_back(row.To + "|" + row.From + "|" + row.Msg + "|" + row.OrderId +
                                "|" + std::to_string(row.CreateTime.ToInt64()));
  }
  SetCurrentMessageBoxes(nullptr);
  SetCurrentWebOpener(nullptr);
  SetCurrentWindowSystem(nullptr);
  SetCurrentClock(nullptr);
  ResetStoreForTests();
  return outcome;
}

Outcome OnSimulatedDesktop(const Scenario& s) {
  SimulatedDesktop desktop;
  ScriptedBrowser browser;
  SimulatedScript script(desktop, browser);
  Outcome outcome = Deliver(
      s, desktop, browser, [&] { for (const Fields& f : s.script) script.Play(f); },
      [&](Outcome& o) {
        for (const SimulatedDesktop::ChatLine& line : desktop.Transcript()) {
          o.Transcript.push_back(line.Window + "\t" + line.Buyer + "\t" + TranscriptEscaped(line.Text));
        }
        for (const String& request : desktop.FriendRequests()) o.Friends.push_back(TranscriptEscaped(request));
      });
  // The simulated run opens its links in the browser; the helper opens them itself.
  outcome.BrowserUrls.clear();
  return outcome;
}

// ---- The Wine side, shared by the tests of this file ----

class WineTest : public testing::Test {
 protected:
  static WineDesktop::Setup Programs() {
    return {WINE_TEST_FOLDER, FAKE_IM_CLIENT_EXE, IM_HELPER_EXE};
  }

  static void SetUpTestSuite() {
    const char* stage = std::getenv("TIDEWELL_WINE_TESTS");
    if (!stage || std::string(stage) != "1") {
      skipped_ = "runs in the test script's Wine stage (TIDEWELL_WINE_TESTS=1)";
      return;
    }
    skipped_ = WineDesktop::Missing(Programs());
    if (!skipped_.empty()) return;
    wine_ = new WineDesktop(Programs());
    std::string error;
    if (!wine_->StartFakeClient(error) || !wine_->StartHelper(error, kMessageBoundMs)) {
      failure_ = error;
    }
  }
  static void TearDownTestSuite() {
    delete wine_;
    wine_ = nullptr;
  }
  void SetUp() override {
    if (!skipped_.empty()) GTEST_SKIP() << skipped_;
    ASSERT_EQ(failure_, "");
    ASSERT_THAT(wine_->Script({"reset"}), testing::ElementsAre("ok"));
  }

  static Outcome OnWine(const Scenario& s) {
    HelperWindowSystem helper;
    ScriptedBrowser browser;
    return Deliver(
        s, helper, browser,
        [&] {
          for (const Fields& f : s.script) EXPECT_THAT(wine_->Script(f), testing::ElementsAre("ok"));
        },
        [&](Outcome& o) {
          o.Transcript = wine_->Script({"transcript"});
          o.Friends = wine_->Script({"friends"});
        });
  }

  static inline WineDesktop* wine_ = nullptr;
  static inline std::string skipped_;
  static inline std::string failure_;
};

// ---- Each scenario of the simulated desktop, through the helper ----

class WineScenario : public WineTest, public testing::WithParamInterface<Scenario> {};

TEST_P(WineScenario, EndsAsOnTheSimulatedDesktop) {
  const Scenario& s = GetParam();
  Outcome simulated = OnSimulatedDesktop(s);
  EXPECT_EQ(simulated.Result, s.expected);
  Outcome wine = OnWine(s);
  EXPECT_EQ(wine, simulated);
}

const Fields kClassic = {"classic-main", "seller", "2013"};
const Fields kQianniu = {"qianniu-main", "seller", "StandardWindow"};
Fields OnLink(const std::string& reaction) { return {"on-link", "buyer", reaction}; }

std::string LongText() {
  std::string text;
  for (int i = 0; i < 150; ++i) text += "密";
  return text;
}

INSTANTIATE_TEST_SUITE_P(
    Deliveries, WineScenario,
    testing::Values(
        Scenario{"ClassicWithoutClient", "0", {}, false},
        Scenario{"ClassicChat", "0", {kClassic, OnLink("chat seller")}, true},
        Scenario{"ClassicChatSendsWithCtrlEnter", "0", {kClassic, OnLink("chat seller ctrl")}, true},
        Scenario{"Classic2012Edition", "0", {{"classic-main", "seller", "2012"}, OnLink("chat seller")}, true},
        Scenario{"ClassicLongTextInPieces", "0", {kClassic, OnLink("chat seller")}, true, false, LongText()},
        Scenario{"ClassicMessageDialogParks", "0", {kClassic, OnLink("message-dialog")}, true},
        Scenario{"ClassicAddFriendParks", "0", {kClassic, OnLink("add-friend")}, true},
        Scenario{"ClassicAccountChooser", "0",
                 {kClassic, OnLink("chooser seller other[淘宝网]|seller[淘宝网]")}, true},
        Scenario{"ClassicWorkbenchModeRefused", "0", {kClassic, OnLink("classic-workbench seller")}, false},
        Scenario{"ClassicChatBeforeMessageDialog", "0", {kClassic, OnLink("message-dialog;chat seller")}, true},
        Scenario{"ClassicSpecifiedUserThenWorkbench", "0",
                 {kClassic, OnLink("specified-user;classic-workbench seller")}, false},
        Scenario{"ClassicWorkbenchBeforeAddFriend", "0",
                 {kClassic, OnLink("add-friend;classic-workbench seller")}, false},
        Scenario{"WorkbenchWithoutClient", "1", {}, false},
        Scenario{"WorkbenchSearchAndPaste", "1", {kQianniu, OnLink("workbench seller")}, true},
        Scenario{"WorkbenchQWidgetClient", "1",
                 {{"qianniu-main", "seller", "QWidget"}, OnLink("workbench seller")}, true},
        Scenario{"WorkbenchSpecifiedUser", "1", {kQianniu, OnLink("workbench seller specified")}, true},
        Scenario{"WorkbenchSpecifiedUserThenMessageDialogParks", "1",
                 {kQianniu, OnLink("workbench seller specified-message")}, true},
        Scenario{"WorkbenchAddFriendParks", "1", {kQianniu, OnLink("workbench seller nobody-add-friend")}, true},
        Scenario{"WorkbenchSearchFindsNobody", "1", {kQianniu, OnLink("workbench seller nobody")}, false},
        Scenario{"RetryListPastesIntoTheOpenChat", "0", {{"now", "buyer", "chat seller"}}, true, true}),
    [](const testing::TestParamInfo<Scenario>& info) { return info.param.name; });

// ---- Bounds, token, a vanished helper ----

TEST_F(WineTest, ARequestWithAWrongTokenIsRefused) {
  ASSERT_THAT(wine_->Script(kClassic), testing::ElementsAre("ok"));
  std::string line;
  std::getline(std::ifstream(wine_->HelperFile()), line);
  std::string port = line.substr(0, line.find(' '));
  std::string forged = std::string(WINE_TEST_FOLDER) + "/forged.conf";
  std::ofstream(forged) << port << " " << std::string(imhelper::kTokenDigits, '0') << "\n";
  std::filesystem::permissions(forged, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  {
    HelperWindowSystem impostor({forged});
    testing::internal::CaptureStderr();
    EXPECT_EQ(impostor.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版"), 0u);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("refused the token"));
  }
  HelperWindowSystem helper;
  EXPECT_NE(helper.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版"), 0u);
}

TEST_F(WineTest, AKilledHelperGivesClientMissingOnTheNextMessage) {
  ASSERT_THAT(wine_->Script(kClassic), testing::ElementsAre("ok"));
  ASSERT_THAT(wine_->Script(OnLink("chat seller")), testing::ElementsAre("ok"));
  Scenario s{"Killed", "0", {}, false};
  HelperWindowSystem helper;
  ASSERT_NE(helper.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版"), 0u);
  wine_->KillHelper();
  ScriptedBrowser browser;
  Outcome outcome = Deliver(s, helper, browser, [] {}, [](Outcome&) {});
  EXPECT_FALSE(outcome.Result);
  EXPECT_THAT(outcome.Boxes,
              testing::ElementsAre(Box{"提示", "您当前使用的旺旺发货模式，请确定您使用的是旺旺卖家版！"}));
  EXPECT_THAT(wine_->Script({"transcript"}), testing::IsEmpty());
  std::string error;
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
}
// Last: a helper killed while its message to a hung window is pending goes only when the
// bound of that message has passed, so the killed-helper test runs before this one.
TEST_F(WineTest, AHungWindowEndsItsCallAtTheBound) {
  ASSERT_THAT(wine_->Script({"hung", "hung - seller"}), testing::ElementsAre("ok"));
  HelperWindowSystem helper;
  WindowHandle chat = 0;
  for (int look = 0; look < 100 && chat == 0; ++look) {  // its thread makes it a moment later
    chat = helper.FindWindowEx("StandardFrame", "hung - seller");
    if (chat == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(chat, 0u);
  WindowHandle input = 0;
  helper.EnumChildWindows(chat, [&](WindowHandle child) {
    input = child;
    return false;
  });
  ASSERT_NE(input, 0u);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(helper.SendTextMessage(input, WM_SETTEXT, 0, "text"), 0);
  // The window hangs for a minute (or until reset); the call ends at the helper's bound.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_TRUE(helper.Connected()) << "the helper goes on serving";
  EXPECT_EQ(helper.ClassName(input), "TidewellFakeImHung");
  // A window left hung would hold up the programs that start later.
  EXPECT_THAT(wine_->Script({"reset"}), testing::ElementsAre("ok"));
}

}  // namespace
