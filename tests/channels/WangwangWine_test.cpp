// The IM delivery against real Win32 windows: the agent drives the fake IM client through the
// Win32 helper under Wine, and each scenario must end exactly as on the simulated desktop
// (result, transcript, message boxes, queue rows, friend requests). Runs in the test script's
// Wine stage (TIDEWELL_WINE_TESTS=1 under xvfb-run); elsewhere it skips itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "channels/Wangwang.h"
#include "platform/HelperWindowSystem.h"
#include "platform/ImHelperProof.h"
#include "platform/UnixSocket.h"
#include "store/MsgQueue.h"
#include "store/StoreReset.h"
#include "store/SystemConfig.h"
#include "tests/channels/ImDesktop.h"
#include "tests/fakes/FakeText.h"
#include "tests/fakes/ForeignFlood.h"
#include "tests/fakes/ForeignListener.h"
#include "tests/fakes/HandshakeRelay.h"
#include "tests/fakes/SocketPeer.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/WineDesktop.h"

// Without the cross compiler the Win32 programs are not built and the tests skip themselves.
#ifndef FAKE_IM_CLIENT_EXE
#define FAKE_IM_CLIENT_EXE ""
#define IM_HELPER_EXE ""
#define WINE_TEST_FOLDER "/tmp/tidewell-wine-tests"
#endif

namespace {
using imhelper::FrameReader;
using imhelper::FrameWriter;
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

// ---- Who may talk to the helper ----

// Waits until the other end of a pipe writes a byte or closes it, then closes this end.
void AwaitByteAndClose(int pipe) {
  char byte;
  while (read(pipe, &byte, 1) < 0 && errno == EINTR) {
  }
  close(pipe);
}

// A raw connection to the helper's socket, for peers that are not the program.
class RawPeer {
 public:
  explicit RawPeer(const std::string& path) : socket_(ConnectUnix(path)) {
    // A helper that never answers fails the test instead of stalling it.
    timeval bound{30, 0};
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  }
  ~RawPeer() {
    if (socket_ >= 0) close(socket_);
  }
  bool Connected() const { return socket_ >= 0; }
  bool Send(const std::string& bytes) {
    return send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // One frame's body; nothing when the helper closed the connection (or said nothing in 30 s).
  std::optional<std::string> Frame() { return ReceiveFrame(socket_); }
  // True when the helper closes the connection within the bound (having sent nothing more).
  bool EndsWithin(std::chrono::milliseconds bound) {
    pollfd entry{socket_, POLLIN, 0};
    return poll(&entry, 1, static_cast<int>(bound.count())) == 1 && Closed();
  }
  // True when the helper has closed the connection (checked without waiting).
  bool Closed() {
    char byte;
    ssize_t got = recv(socket_, &byte, 1, MSG_DONTWAIT);
    return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
  }

 private:
  int socket_ = -1;
};

std::uint64_t StatusOf(const std::string& body) {
  FrameReader reader(body);
  std::uint64_t status = 99;
  reader.Number(status);
  return status;
}

// Goes through the handshake as the program does, with the given secret: the helper's verdict,
// or nothing when the helper does not prove that it holds that secret.
std::optional<std::uint64_t> ProveWith(RawPeer& peer, const std::string& secret) {
  std::string programNonce = RandomBytes(imhelper::kNonceBytes);
  if (!peer.Send(FrameWriter().Bytes(programNonce).Frame())) return std::nullopt;
  std::optional<std::string> answer = peer.Frame();
  if (!answer) return std::nullopt;
  FrameReader reader(*answer);
  std::uint64_t status = 0;
  std::string helperNonce, helperProof;
  if (!reader.Number(status) || !reader.Text(helperNonce) || !reader.Text(helperProof) ||
      helperProof != ImHelperProof(secret, imhelper::Role::Helper, programNonce, helperNonce)) {
    return std::nullopt;
  }
  if (!peer.Send(FrameWriter()
                     .Bytes(ImHelperProof(secret, imhelper::Role::Program, programNonce, helperNonce))
                     .Frame())) {
    return std::nullopt;
  }
  std::optional<std::string> verdict = peer.Frame();
  if (!verdict) return std::nullopt;
  return StatusOf(*verdict);
}

TEST_F(WineTest, APeerWithoutTheSecretGetsNoCallServed) {
  ASSERT_THAT(wine_->Script(kClassic), testing::ElementsAre("ok"));
  HelperWindowSystem program;
  ASSERT_TRUE(program.Connected()) << "the program made the secret and proved itself";
  // A call sent at once is no nonce: the connection ends without an answer.
  RawPeer caller(wine_->HelperSocket());
  ASSERT_TRUE(caller.Connected());
  FrameWriter call;
  call.Number(static_cast<std::uint64_t>(imhelper::Call::FindTopLevel)).Number(0).Text("StandardFrame").Text("seller-阿里旺旺2013卖家版");
  ASSERT_TRUE(caller.Send(call.Frame()));
  EXPECT_EQ(caller.Frame(), std::nullopt);
  // A nonce gets the helper's proof, but a proof made without the secret is refused.
  RawPeer guesser(wine_->HelperSocket());
  ASSERT_TRUE(guesser.Send(FrameWriter().Bytes(std::string(imhelper::kNonceBytes, 'n')).Frame()));
  std::optional<std::string> proof = guesser.Frame();
  ASSERT_TRUE(proof);
  EXPECT_EQ(StatusOf(*proof), static_cast<std::uint64_t>(imhelper::Status::Done));
  ASSERT_TRUE(guesser.Send(FrameWriter().Bytes(std::string(imhelper::kProofBytes, '\0')).Frame()));
  std::optional<std::string> verdict = guesser.Frame();
  ASSERT_TRUE(verdict);
  EXPECT_EQ(StatusOf(*verdict), static_cast<std::uint64_t>(imhelper::Status::Refused));
  EXPECT_EQ(guesser.Frame(), std::nullopt) << "and the connection ends";
  EXPECT_THAT(wine_->HelperLog(), testing::HasSubstr("proof did not hold"));
  EXPECT_NE(program.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版"), 0u)
      << "the program's own connection goes on";
}

// How often the line occurs in the text.
size_t Occurrences(const std::string& text, const std::string& line) {
  size_t count = 0;
  for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
  return count;
}

TEST_F(WineTest, AStreamOfWrongProofsLeavesOneLineInTheLog) {
  const std::string refusal = "refused a connection whose proof did not hold";
  HelperWindowSystem program;
  ASSERT_TRUE(program.Connected()) << "the program made the secret";
  size_t before = wine_->HelperLog().size();
  for (int guess = 0; guess < 100; ++guess) {
    RawPeer guesser(wine_->HelperSocket());
    ASSERT_TRUE(guesser.Send(FrameWriter().Bytes(std::string(imhelper::kNonceBytes, 'n')).Frame()));
    ASSERT_TRUE(guesser.Frame());
    ASSERT_TRUE(guesser.Send(FrameWriter().Bytes(std::string(imhelper::kProofBytes, '\0')).Frame()));
    std::optional<std::string> verdict = guesser.Frame();
    ASSERT_TRUE(verdict);
    ASSERT_EQ(StatusOf(*verdict), static_cast<std::uint64_t>(imhelper::Status::Refused));
  }
  EXPECT_LE(Occurrences(wine_->HelperLog().substr(before), refusal), 1u)
      << "one line per kind of refusal a minute, not one per connection";
}

// Another user who fills the kernel's socket tables (57,000 entries of loopback connections)
// and connects to the helper's socket and resets, as fast as one process can, changes nothing:
// the folder is closed to them, and the helper's judging does not read those tables. Every
// delivery goes through on its first pass.
TEST_F(WineTest, AnotherUsersFullSocketTablesAndFloodStopNoDelivery) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  ForeignFlood flood(wine_->HelperSocket(), 28500);
  ASSERT_TRUE(flood.WaitUntilFlooding(1000)) << "held " << flood.Held() << ", tried " << flood.Attempts();
  Scenario s{"ClassicChat", "0", {kClassic, OnLink("chat seller")}, true};
  Outcome simulated = OnSimulatedDesktop(s);
  for (int delivery = 0; delivery < 3; ++delivery) {
    ASSERT_THAT(wine_->Script({"reset"}), testing::ElementsAre("ok"));
    Outcome wine = OnWine(s);
    EXPECT_EQ(wine, simulated) << "delivery " << delivery;
  }
  EXPECT_GT(flood.Attempts(), 1000);
  EXPECT_EQ(flood.Reached(), 0) << "another user reached the helper's socket";
}

// A peer that passes the proofs through to the helper holds no key for what follows: the
// program takes none of its answers, and the helper none of its calls.
TEST_F(WineTest, ARelayOfTheProofsDeliversNothingAndCallsNothing) {
  namespace fs = std::filesystem;
  HelperWindowSystem program;
  ASSERT_TRUE(program.Connected()) << "the program made the secret";
  TempDir folder;
  fs::copy_file(fs::path(wine_->HelperSocket()).parent_path() / imhelper::kSecretFileName,
                folder.Path() / imhelper::kSecretFileName);
  HandshakeRelay relay(wine_->HelperSocket(), (folder.Path() / imhelper::kSocketFileName).string());
  HelperWindowSystem relayed({relay.Path()});
  ScriptedBrowser browser;
  Scenario s{"Relayed", "0", {kClassic, OnLink("chat seller")}, false, false, "卡号：CARD-0001 密码：PASS-SECRET"};
  Outcome outcome = Deliver(
      s, relayed, browser,
      [&] {
        for (const Fields& f : s.script) EXPECT_THAT(wine_->Script(f), testing::ElementsAre("ok"));
      },
      [](Outcome&) {});
  EXPECT_FALSE(outcome.Result) << "not counted as delivered";
  EXPECT_THAT(outcome.Boxes,
              testing::ElementsAre(Box{"提示", "您当前使用的旺旺发货模式，请确定您使用的是旺旺卖家版！"}));
  EXPECT_THAT(outcome.QueueRows, testing::IsEmpty());
  EXPECT_TRUE(relay.Relayed()) << "the proofs went through";
  EXPECT_EQ(relay.Received().find("PASS-SECRET"), std::string::npos);
  EXPECT_FALSE(relay.HelperAnsweredTheRelay());
  EXPECT_THAT(wine_->HelperLog(), testing::HasSubstr("refused a call whose seal did not hold"));
  EXPECT_THAT(wine_->Script({"transcript"}), testing::IsEmpty());
}

TEST_F(WineTest, TheSecretIsTheUsersAloneUnderAWineserverWithUmask022) {
  HelperWindowSystem program;
  ASSERT_TRUE(program.Connected());
  namespace fs = std::filesystem;
  fs::path folder = fs::path(wine_->HelperSocket()).parent_path();
  struct stat status {};
  ASSERT_EQ(stat((folder / imhelper::kSecretFileName).c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

TEST_F(WineTest, OpenLinkOpensOnlyTheChatLink) {
  namespace fs = std::filesystem;
  std::string marker = std::string(WINE_TEST_FOLDER) + "/pwned";
  std::string script = std::string(WINE_TEST_FOLDER) + "/pwn.bat";
  fs::remove(marker);
  std::ofstream(script) << "echo pwned > Z:" << marker << "\r\n";
  HelperWindowSystem program;
  for (const std::string& link : {"Z:" + script, "file://" + script,
                                  std::string("http://evil.example/webww/?ver=1&&touid=cntaobaobuyer&siteid=cntaobao&status=1")}) {
    std::string windowsLink = link;
    if (link.starts_with("Z:")) std::replace(windowsLink.begin(), windowsLink.end(), '/', '\\');
    EXPECT_EQ(program.OpenLink(windowsLink), std::optional<bool>(false)) << windowsLink;
  }
  EXPECT_THAT(wine_->HelperLog(), testing::HasSubstr("refused to open a link that is not the chat link: Z:"));
  // A started script would have written its file by the time the helper answered a later call.
  EXPECT_EQ(program.FindWindow("阿里旺旺"), 0u);
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(WineTest, ADrippingPeerStallsNobody) {
  ASSERT_THAT(wine_->Script(kClassic), testing::ElementsAre("ok"));
  // A first frame longer than a nonce ends at once, before any more of it arrives.
  RawPeer boaster(wine_->HelperSocket());
  ASSERT_TRUE(boaster.Send(std::string("\xE8\x03\0\0", 4)));
  EXPECT_EQ(boaster.Frame(), std::nullopt);
  // One that announces a nonce and drips it, one byte every half second, is cut at the
  // handshake's bound; the program meanwhile is served.
  RawPeer dripper(wine_->HelperSocket());
  ASSERT_TRUE(dripper.Send(std::string("\x20\0\0\0", 4)));
  std::atomic<int> dripped{0};
  std::atomic<bool> cut{false};
  std::thread drip([&] {
    for (int i = 0; i < 31 && !cut; ++i) {
      if (!dripper.Send("n")) break;
      ++dripped;
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
      if (dripper.Closed()) cut = true;
    }
  });
  HelperWindowSystem program;
  EXPECT_NE(program.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版"), 0u);
  int drippedWhenServed = dripped;
  drip.join();
  EXPECT_LT(drippedWhenServed, 31) << "served while the dripper was still at it";
  EXPECT_TRUE(cut) << "the helper ended the dripping connection before the whole nonce came";
}

TEST_F(WineTest, TheHelperRemovesItsSocketWhenItEnds) {
  ASSERT_TRUE(std::filesystem::exists(wine_->HelperSocket()));
  ASSERT_TRUE(wine_->InterruptHelper());
  EXPECT_FALSE(std::filesystem::exists(wine_->HelperSocket()));
  std::string error;
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
}

// A helper started while the disk of its folder is full (here a full file system of its own
// at the folder, in a mount namespace of this test's) does not give up: it serves once there
// is room again.
TEST_F(WineTest, AHelperStartedOnAFullDiskServesOnceThereIsRoom) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    GTEST_SKIP() << "no mount namespace here";
  }
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(wine_->HelperSocket()).parent_path();
  wine_->KillHelper();
  ASSERT_EQ(mount("tidewell-full", folder.c_str(), "tmpfs", 0, "size=64k,nr_inodes=8,mode=0700"), 0);
  std::vector<fs::path> fill;
  for (int i = 0;; ++i) {
    fs::path file = folder / ("fill" + std::to_string(i));
    int made = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0) break;
    close(made);
    fill.push_back(file);
  }
  // Room again once the helper has said that it cannot listen yet.
  size_t before = wine_->HelperLog().size();
  std::atomic<bool> started{false};
  std::thread room([&] {
    for (int look = 0; look < 600 && !started; ++look) {
      if (wine_->HelperLog().find("cannot", before) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (const fs::path& file : fill) fs::remove(file);
  });
  std::string error;
  bool served = wine_->StartHelper(error, kMessageBoundMs);
  started = true;
  room.join();
  if (served) {
    HelperWindowSystem program;
    served = program.Connected();
  }
  wine_->KillHelper();
  EXPECT_EQ(umount2(folder.c_str(), MNT_DETACH), 0);
  EXPECT_TRUE(served) << error << "\n" << wine_->HelperLog().substr(before);
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
}

// The helper needs no Z: drive: its channel and its folder are reached natively.
TEST_F(WineTest, WithoutTheZDriveTheHelperServesStill) {
  namespace fs = std::filesystem;
  ASSERT_THAT(wine_->Script(kClassic), testing::ElementsAre("ok"));
  const fs::path drive = fs::path(wine_->Prefix()) / "dosdevices" / "z:";
  const fs::path aside = drive.string() + ".aside";
  wine_->KillHelper();
  fs::rename(drive, aside);
  std::string error;
  bool started = wine_->StartHelper(error, kMessageBoundMs);
  WindowHandle client = 0;
  if (started) {
    HelperWindowSystem program;
    client = program.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版");
  }
  wine_->KillHelper();
  fs::rename(aside, drive);
  ASSERT_TRUE(started) << error;
  EXPECT_NE(client, 0u) << "the program is served";
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
}

// ---- The helper's folder, when others could write it ----

mode_t ModeOf(const std::filesystem::path& path) {
  struct stat status {};
  lstat(path.c_str(), &status);
  return status.st_mode & 07777;
}

std::string FirstLine(const std::filesystem::path& path) {
  std::string line;
  std::getline(std::ifstream(path), line);
  return line;
}

// A secret of another user's, as they would leave it: theirs, readable by them alone.
void PlantSecret(const std::filesystem::path& file, const std::string& secret) {
  std::filesystem::path temporary = file.string() + ".planting";
  std::ofstream(temporary) << secret << "\n";
  ASSERT_EQ(chmod(temporary.c_str(), 0600), 0);
  ASSERT_EQ(chown(temporary.c_str(), 65534, 65534), 0);
  std::filesystem::rename(temporary, file);
}

TEST_F(WineTest, AFolderOthersCouldWriteLeavesNothingThatTheHelperOrTheProgramTrusts) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const fs::path socket = wine_->HelperSocket(), folder = socket.parent_path();
  const fs::path secretFile = folder / imhelper::kSecretFileName;
  const auto done = std::optional<std::uint64_t>(static_cast<std::uint64_t>(imhelper::Status::Done));
  std::string error;
  // Made afresh under a wineserver with umask 000, the folder is closed to others (the group
  // included).
  wine_->Restart(0);
  fs::remove_all(folder);
  ASSERT_TRUE(wine_->StartFakeClient(error)) << error;
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
  EXPECT_EQ(ModeOf(folder), 0700u) << "folder";

  // A folder left open to everyone, where another user planted a secret of theirs, a link at
  // the socket's name and a directory (of theirs, not empty) at the secret's temporary name:
  // the helper sets it aside whole.
  wine_->KillHelper();
  fs::remove_all(folder);
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);
  const std::string theirs(imhelper::kSecretDigits, 'f');
  PlantSecret(secretFile, theirs);
  const fs::path target = fs::path(WINE_TEST_FOLDER) / "linked-from-the-helper-folder";
  std::ofstream(target) << "kept\n";
  fs::create_symlink(target, socket);
  const fs::path planted = folder / (std::string(imhelper::kSecretFileName) + ".new");
  fs::create_directory(planted);
  std::ofstream(planted / "theirs") << "x";
  ASSERT_EQ(chown((planted / "theirs").c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
  EXPECT_EQ(FirstLine(target), "kept") << "the link was followed";
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(target)));
  {
    RawPeer stranger(wine_->HelperSocket());
    EXPECT_NE(ProveWith(stranger, theirs), done) << "their secret proved a session";
  }

  // The program writes its own secret into the folder the helper made afresh, and delivers.
  Scenario s{"ClassicChat", "0", {kClassic, OnLink("chat seller")}, true};
  Outcome simulated = OnSimulatedDesktop(s);
  EXPECT_EQ(OnWine(s), simulated);
  EXPECT_EQ(ModeOf(folder), 0700u);
  std::string ours = FirstLine(secretFile);
  EXPECT_NE(ours, theirs);

  // A session proven with the secret ends when the secret is replaced (here by another user's,
  // which proves nothing either) or gone.
  for (bool replaced : {true, false}) {
    SCOPED_TRACE(replaced ? "replaced" : "gone");
    RawPeer peer(wine_->HelperSocket());
    ASSERT_EQ(ProveWith(peer, ours), done);
    const std::string another(imhelper::kSecretDigits, replaced ? 'e' : 'd');
    if (replaced) {
      PlantSecret(secretFile, another);
    } else {
      fs::remove(secretFile);
    }
    EXPECT_TRUE(peer.EndsWithin(std::chrono::seconds(20))) << "the session went on";
    if (replaced) {
      RawPeer stranger(wine_->HelperSocket());
      EXPECT_NE(ProveWith(stranger, another), done) << "another user's secret proved a session";
    }
    HelperWindowSystem program;
    EXPECT_TRUE(program.Connected()) << "the program makes its secret afresh";
    ours = FirstLine(secretFile);
  }
  fs::remove(target);
  wine_->Restart(022);
  // The server that ran with umask 000 wrote the registry files open to everyone as it ended:
  // the helper refuses them until the seller mends them as it says.
  for (const char* name : {"system.reg", "user.reg", "userdef.reg"}) {
    fs::permissions(fs::path(wine_->Prefix()) / name, fs::perms::others_write | fs::perms::group_write,
                    fs::perm_options::remove);
  }
  ASSERT_TRUE(wine_->StartFakeClient(error)) << error;
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
}

// Removes the folder and what the helper set aside beside it (the prefix stays for later runs).
void RemoveFolderAndSetAside(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  const std::string prefix = folder.filename().string() + ".";
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.parent_path(), ignored)) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(".set-aside")) fs::remove_all(entry.path(), ignored);
  }
}

// The names in a folder (none when it cannot be read).
std::vector<std::string> NamesIn(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code missing;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder, missing)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// What may stand at the socket's name in the user's closed folder when a helper starts: a
// killed helper's socket, or what the user (or, while the folder was open, another) left
// there: a named pipe, a folder, a link to a pipe, a folder or a file elsewhere.
struct PlantedAtTheSocket {
  const char* name;
  const char* linkedTo;  // nullptr: no link
  const char* kind;      // "pipe", "folder" or "socket" when not a link
  friend std::ostream& operator<<(std::ostream& out, const PlantedAtTheSocket& p) { return out << p.name; }
};

class PlantedSocket : public WineTest, public testing::WithParamInterface<PlantedAtTheSocket> {};

TEST_P(PlantedSocket, NeitherStopsTheHelperNorMovesWhatItLinksTo) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const PlantedAtTheSocket& p = GetParam();
  const fs::path socket = wine_->HelperSocket(), folder = socket.parent_path();
  const fs::path elsewhere = fs::path(WINE_TEST_FOLDER) / "elsewhere";
  fs::remove_all(elsewhere);
  fs::create_directories(elsewhere / "folder");
  std::ofstream(elsewhere / "folder" / "file") << "kept\n";
  std::ofstream(elsewhere / "file") << "kept\n";
  ASSERT_EQ(mkfifo((elsewhere / "pipe").c_str(), 0644), 0);
  wine_->KillHelper();
  ASSERT_TRUE(fs::is_socket(fs::symlink_status(socket))) << "a killed helper leaves its socket";
  if (std::string(p.kind) != "socket") fs::remove(socket);
  if (p.linkedTo) {
    fs::create_symlink(elsewhere / p.linkedTo, socket);
  } else if (std::string(p.kind) == "pipe") {
    ASSERT_EQ(mkfifo(socket.c_str(), 0644), 0);
  } else if (std::string(p.kind) == "folder") {
    fs::create_directory(socket);
    std::ofstream(socket / "theirs") << "x";
  }
  if (std::string(p.kind) != "socket") {
    ASSERT_EQ(lchown(socket.c_str(), 65534, 65534), 0);
  }
  size_t before = wine_->HelperLog().size();
  std::string error;
  EXPECT_TRUE(wine_->StartHelperOver(error, kMessageBoundMs)) << error << "\n" << wine_->HelperLog();
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(elsewhere / "folder"))) << "the linked folder was moved";
  EXPECT_EQ(FirstLine(elsewhere / "folder" / "file"), "kept");
  EXPECT_EQ(FirstLine(elsewhere / "file"), "kept");
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(elsewhere / "pipe")));
  {
    HelperWindowSystem program;
    EXPECT_TRUE(program.Connected()) << "delivery goes on";
  }
  EXPECT_THAT(wine_->HelperLog().substr(before), testing::Not(testing::HasSubstr("cannot")));
  wine_->KillHelper();
  RemoveFolderAndSetAside(folder);
  fs::remove_all(elsewhere);
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Names, PlantedSocket,
    testing::Values(PlantedAtTheSocket{"AKilledHelpersSocket", nullptr, "socket"},
                    PlantedAtTheSocket{"Pipe", nullptr, "pipe"},
                    PlantedAtTheSocket{"Folder", nullptr, "folder"},
                    PlantedAtTheSocket{"LinkToAPipe", "pipe", ""},
                    PlantedAtTheSocket{"LinkToAFolder", "folder", ""},
                    PlantedAtTheSocket{"LinkToAFile", "file", ""}),
    [](const testing::TestParamInfo<PlantedAtTheSocket>& info) { return info.param.name; });

// Turns a forked child into another user, "nobody", who is a member of the group alone (only
// system calls: the test program has threads); false when it cannot.
bool BecomeNobodyIn(gid_t group) {
  return setgroups(1, &group) == 0 && setgid(group) == 0 && setuid(65534) == 0;
}

// Another user ("nobody", in a child process, with the given group) who, again and again for a
// moment, moves what stands at the socket's name aside and puts a plant of theirs there (a
// folder, a file, a pipe, a link to a folder of the seller's, a listening socket of theirs),
// until the folder is closed to them. Only system calls in the child (the test program has
// threads); the plant's kind is its first letter.
class Planter {
 public:
  Planter(const std::string& socket, const std::string& linked, gid_t group, char kind, int times) {
    const std::string aside = socket + ".theirs";
    address_ = std::make_unique<SocketAddress>(socket);
    const SocketAddress& address = *address_;
    int first[2];
    if (pipe(first) != 0) return;
    child_ = fork();
    if (child_ == 0) {
      close(first[0]);
      if (!BecomeNobodyIn(group)) _exit(255);
      int planted = 0;
      for (int i = 0; i < times; ++i) {
        if (i > 0) {
          timespec pause{0, 50 * 1000 * 1000};
          nanosleep(&pause, nullptr);
        }
        rmdir(aside.c_str());
        if (rename(socket.c_str(), aside.c_str()) != 0 && errno == EACCES) break;
        int made = 0;
        if (kind == 'd') made = mkdir(socket.c_str(), 0755);
        if (kind == 'f') made = open(socket.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644) >= 0 ? 0 : -1;
        if (kind == 'p') made = mkfifo(socket.c_str(), 0644);
        if (kind == 'l') made = symlink(linked.c_str(), socket.c_str());
        if (kind == 's') {
          int theirs = ::socket(AF_UNIX, SOCK_STREAM, 0);
          made = bind(theirs, address.Get(), address.Size()) == 0 && listen(theirs, 8) == 0 ? 0 : -1;
        }
        if (made != 0) break;
        if (++planted == 1) close(first[1]);
      }
      _exit(planted);
    }
    close(first[1]);
    // Until the first plant stands (or the child gave up).
    AwaitByteAndClose(first[0]);
  }
  // Waits for the child to end; how many plants it made.
  int Planted() {
    int status = 0;
    if (child_ <= 0 || waitpid(child_, &status, 0) != child_ || !WIFEXITED(status)) return -1;
    child_ = -1;
    return WEXITSTATUS(status);
  }
  ~Planter() { Planted(); }

 private:
  std::unique_ptr<SocketAddress> address_;  // outlives the child
  pid_t child_ = -1;
};

// A running helper's folder, opened to others after the helper made it (by the seller, to
// the group or to everyone), and another user who keeps planting at the socket's name while
// the program delivers: the program closes the folder and the delivery goes through within
// seconds; the helper's log holds at most one line of the kind.
struct PlantedAtARunningHelper {
  const char* name;
  bool sameGroup;  // the other user is in the seller's group (the folder 0770), else 0777
  char kind;       // see Planter
  friend std::ostream& operator<<(std::ostream& out, const PlantedAtARunningHelper& t) { return out << t.name; }
};

class PlantedAtARunningHelpersSocket : public WineTest,
                                       public testing::WithParamInterface<PlantedAtARunningHelper> {};

TEST_P(PlantedAtARunningHelpersSocket, DeliveryIsBackWithinSecondsAndTheLogBounded) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const PlantedAtARunningHelper& t = GetParam();
  const fs::path socket = wine_->HelperSocket(), folder = socket.parent_path();
  const fs::path elsewhere = fs::path(WINE_TEST_FOLDER) / "elsewhere";
  fs::remove_all(elsewhere);
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "file") << "kept\n";
  size_t before = wine_->HelperLog().size();
  fs::permissions(folder, t.sameGroup ? fs::perms::owner_all | fs::perms::group_all : fs::perms::all);
  Scenario s{"ClassicChat", "0", {kClassic, OnLink("chat seller")}, true};
  Outcome simulated = OnSimulatedDesktop(s);
  Planter planter(socket, elsewhere.string(), t.sameGroup ? getegid() : 65534, t.kind, 40);
  EXPECT_EQ(OnWine(s), simulated) << "delivery goes on";
  int planted = planter.Planted();
  EXPECT_GE(planted, 1);
  EXPECT_LT(planted, 40) << "the folder stayed open to them";
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_EQ(FirstLine(elsewhere / "file"), "kept");
  EXPECT_THAT(NamesIn(elsewhere), testing::ElementsAre("file")) << "written into the linked folder";
  std::string log = wine_->HelperLog().substr(before);
  EXPECT_LE(Occurrences(log, "put it there afresh"), 1u) << log;
  EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 4) << log;
  fs::remove_all(elsewhere);
}

INSTANTIATE_TEST_SUITE_P(
    Users, PlantedAtARunningHelpersSocket,
    testing::Values(PlantedAtARunningHelper{"TheGroupWithAFolder", true, 'd'},
                    PlantedAtARunningHelper{"TheGroupWithAFile", true, 'f'},
                    PlantedAtARunningHelper{"TheGroupWithAPipe", true, 'p'},
                    PlantedAtARunningHelper{"TheGroupWithALinkToAFolder", true, 'l'},
                    PlantedAtARunningHelper{"TheGroupWithASocketOfTheirs", true, 's'},
                    PlantedAtARunningHelper{"AnyoneWithASocketOfTheirs", false, 's'}),
    [](const testing::TestParamInfo<PlantedAtARunningHelper>& info) { return info.param.name; });

// In a prefix made under umask 000 the folder above the helper's is open to everyone too, and
// another user can put a link (to a folder of the seller's elsewhere) or a file at the folder's
// own name: the helper sets it aside, never follows it, and serves.
struct PlantedAtTheFolder {
  const char* name;
  bool link;  // else a file
  friend std::ostream& operator<<(std::ostream& out, const PlantedAtTheFolder& p) { return out << p.name; }
};

class PlantedFolder : public WineTest, public testing::WithParamInterface<PlantedAtTheFolder> {};

TEST_P(PlantedFolder, IsSetAsideNeverFollowedAndTheHelperServes) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const fs::path socket = wine_->HelperSocket(), folder = socket.parent_path(), above = folder.parent_path();
  const fs::path elsewhere = fs::path(WINE_TEST_FOLDER) / "elsewhere";
  const fs::perms aboveWas = fs::status(above).permissions();
  wine_->KillHelper();
  fs::remove_all(folder);
  fs::remove_all(elsewhere);
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::all);
  std::ofstream(elsewhere / "file") << "kept\n";
  fs::permissions(above, fs::perms::all);
  if (GetParam().link) {
    fs::create_symlink(elsewhere, folder);
  } else {
    std::ofstream(folder) << "theirs\n";
  }
  ASSERT_EQ(lchown(folder.c_str(), 65534, 65534), 0);
  std::string error;
  bool started = wine_->StartHelperOver(error, kMessageBoundMs);
  bool connected = false;
  if (started) {
    HelperWindowSystem program;
    connected = program.Connected();
  }
  wine_->KillHelper();
  EXPECT_TRUE(started) << error << "\n" << wine_->HelperLog();
  EXPECT_TRUE(connected) << "delivery goes on";
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(elsewhere))) << "the linked folder was moved";
  EXPECT_THAT(NamesIn(elsewhere), testing::ElementsAre("file")) << "written into the linked folder";
  fs::permissions(above, aboveWas);
  RemoveFolderAndSetAside(folder);
  fs::remove_all(elsewhere);
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
}

INSTANTIATE_TEST_SUITE_P(Names, PlantedFolder,
                         testing::Values(PlantedAtTheFolder{"ALinkToAFolder", true},
                                         PlantedAtTheFolder{"AFile", false}),
                         [](const testing::TestParamInfo<PlantedAtTheFolder>& info) { return info.param.name; });

// Should the folder and the socket be open (the seller opened them, or a helper ran under
// umask 000), another user who connects to the helper's socket gets nothing: the helper asks
// the kernel whose the connection is and closes it unread.
TEST_F(WineTest, AnotherUsersConnectionThroughAnOpenFolderIsClosedUnread) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const fs::path socket = wine_->HelperSocket(), folder = socket.parent_path();
  size_t before = wine_->HelperLog().size();
  fs::permissions(folder, fs::perms::all);
  fs::permissions(socket, fs::perms::all);
  SocketAddress address(socket.string());
  ASSERT_TRUE(address.Valid());
  const std::string nonce = FrameWriter().Bytes(std::string(imhelper::kNonceBytes, 'n')).Frame();
  // The child's exit code: 0 when the helper closed the connection without a byte, 1 when it
  // answered or stayed silent, 2 when the connection could not be made.
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    int theirs = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(theirs, address.Get(), address.Size()) != 0) _exit(2);
    timeval bound{20, 0};
    setsockopt(theirs, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    if (send(theirs, nonce.data(), nonce.size(), MSG_NOSIGNAL) < 0) _exit(0);
    char byte;
    ssize_t got = recv(theirs, &byte, 1, 0);
    _exit(got == 0 || (got < 0 && errno == ECONNRESET) ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  int status = -1;
  waitpid(child, &status, 0);
  fs::permissions(folder, fs::perms::owner_all);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
  // The helper writes its line after it has closed the connection that the child waited on.
  const std::string refusal = "refused a connection of another user";
  for (int i = 0; i < 50 && wine_->HelperLog().find(refusal, before) == std::string::npos; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_THAT(wine_->HelperLog().substr(before), testing::HasSubstr(refusal));
  HelperWindowSystem program;
  EXPECT_TRUE(program.Connected()) << "the program is served";
}

// A member of the seller's group who took hold of the helper's socket (an O_PATH descriptor)
// while the folder was open to the group cannot connect through it once the program has
// closed the folder again, even when the helper runs under umask 002.
TEST_F(WineTest, AGroupMemberWhoHeldTheSocketWhileTheFolderWasOpenCannotConnectLater) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const fs::path socket = wine_->HelperSocket(), folder = socket.parent_path();
  std::string error;
  wine_->KillHelper();
  mode_t mask = umask(002);
  bool started = wine_->StartHelper(error, kMessageBoundMs);
  umask(mask);
  ASSERT_TRUE(started) << error;
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
  int held[2], go[2];
  ASSERT_EQ(pipe(held), 0);
  ASSERT_EQ(pipe(go), 0);
  const std::string path = socket.string();
  // The child's exit code: 0 when it could not connect later, 1 when it could, 2 when it could
  // not take hold of the socket.
  pid_t child = fork();
  if (child == 0) {
    close(held[0]);
    close(go[1]);
    if (!BecomeNobodyIn(getegid())) _exit(3);
    int handle = open(path.c_str(), O_PATH | O_CLOEXEC);
    char byte = 0;
    if (write(held[1], &byte, 1) != 1 || handle < 0) _exit(2);
    while (read(go[0], &byte, 1) < 0 && errno == EINTR) {
    }
    char through[64] = "/proc/self/fd/";
    int at = 14;
    char digits[16];
    int count = 0;
    for (int n = handle; n > 0 || count == 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
    while (count > 0) through[at++] = digits[--count];
    through[at] = '\0';
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    for (int i = 0; through[i]; ++i) address.sun_path[i] = through[i];
    int theirs = ::socket(AF_UNIX, SOCK_STREAM, 0);
    _exit(connect(theirs, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 1 : 0);
  }
  ASSERT_GT(child, 0);
  close(held[1]);
  close(go[0]);
  AwaitByteAndClose(held[0]);
  bool connected;
  {
    HelperWindowSystem program;
    connected = program.Connected();
  }
  EXPECT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  int status = -1;
  waitpid(child, &status, 0);
  EXPECT_TRUE(connected) << "the program closed the folder and is served";
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "exit " << WEXITSTATUS(status);
  wine_->KillHelper();
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
}

// In a Roaming folder open to everyone, another user moves a running helper's folder away and
// puts a link to a folder of the seller's in its place: the helper sets the link aside, makes
// its folder afresh and serves there; nothing is written through the link.
TEST_F(WineTest, AFolderTakenFromARunningHelperIsMadeAfresh) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const fs::path socket = wine_->HelperSocket(), folder = socket.parent_path(), above = folder.parent_path();
  const fs::path elsewhere = fs::path(WINE_TEST_FOLDER) / "elsewhere";
  const fs::perms aboveWas = fs::status(above).permissions();
  fs::remove_all(elsewhere);
  fs::create_directories(elsewhere);
  fs::permissions(elsewhere, fs::perms::all);
  std::ofstream(elsewhere / "file") << "kept\n";
  fs::permissions(above, fs::perms::all);
  size_t before = wine_->HelperLog().size();
  int planted = Planter(folder.string(), elsewhere.string(), 65534, 'l', 1).Planted();
  bool connected = false;
  for (int look = 0; look < 100 && !connected; ++look) {  // the helper looks a few times a second
    HelperWindowSystem program;
    connected = program.Connected();
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  fs::permissions(above, aboveWas);
  EXPECT_EQ(planted, 1);
  EXPECT_TRUE(connected) << wine_->HelperLog().substr(before);
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(folder)));
  EXPECT_THAT(NamesIn(elsewhere), testing::ElementsAre("file")) << "written into the linked folder";
  EXPECT_LE(Occurrences(wine_->HelperLog().substr(before), "no longer the helper's"), 1u);
  fs::remove_all(folder.string() + ".theirs");
  fs::remove_all(elsewhere);
  wine_->KillHelper();
  RemoveFolderAndSetAside(folder);
  std::string error;
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
}

// In a prefix made under umask 002 the folders above the helper's are open to the seller's
// group. A member of it who keeps moving one of them away (or the prefix's drive link) and
// putting a folder of theirs in its place, every few milliseconds, while the program delivers:
// the delivery goes through, and the helper's folder is the seller's alone where the program
// looks for it.
struct SwappedAbove {
  const char* name;
  int up;  // how many folders above the helper's folder (0: that folder); -1: the drive link
  friend std::ostream& operator<<(std::ostream& out, const SwappedAbove& s) { return out << s.name; }
};

class SwappedAboveTheFolder : public WineTest, public testing::WithParamInterface<SwappedAbove> {};

TEST_P(SwappedAboveTheFolder, StopsNoDelivery) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const SwappedAbove& p = GetParam();
  const fs::path socket = wine_->HelperSocket(), folder = socket.parent_path();
  const fs::path prefix = wine_->Prefix(), theirs = fs::path(WINE_TEST_FOLDER) / "theirs";
  const fs::path mirrored = theirs / fs::relative(folder, prefix / "drive_c");
  fs::path swapped = p.up < 0 ? prefix / "dosdevices" / "c:" : folder;
  for (int i = 0; i < p.up; ++i) swapped = swapped.parent_path();
  // What the group can write: every folder from the prefix down to the helper's folder's.
  std::vector<fs::path> above;
  for (fs::path at = folder.parent_path(); at != prefix.parent_path(); at = at.parent_path()) above.push_back(at);
  above.push_back(prefix / "dosdevices");
  wine_->KillHelper();
  for (const fs::path& at : above) fs::permissions(at, fs::perms::group_write, fs::perm_options::add);
  fs::remove_all(theirs);
  // A tree of theirs like drive_c, for the link.
  fs::create_directories(mirrored);
  for (fs::path at = mirrored; at != theirs.parent_path(); at = at.parent_path()) {
    fs::permissions(at, fs::perms::all);
    ASSERT_EQ(lchown(at.c_str(), 65534, 65534), 0);
  }
  std::string error;
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
  constexpr int kSwaps = 600;
  std::vector<std::string> gone;
  for (int i = 0; i < kSwaps; ++i) gone.push_back(swapped.string() + ".gone" + std::to_string(i));
  const std::string target = swapped.string(), tree = theirs.string();
  int first[2];
  ASSERT_EQ(pipe(first), 0);
  pid_t child = fork();
  if (child == 0) {
    // Only system calls here (the test program has threads); the exit code is the swaps made
    // (up to 255).
    close(first[0]);
    if (!BecomeNobodyIn(getegid())) _exit(255);
    int swaps = 0;
    for (int i = 0; i < kSwaps; ++i) {
      if (rename(target.c_str(), gone[i].c_str()) != 0) break;
      if ((p.up < 0 ? symlink(tree.c_str(), target.c_str()) : mkdir(target.c_str(), 0777)) != 0) break;
      if (++swaps == 1) close(first[1]);
      timespec pause{0, 5 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    _exit(swaps > 255 ? 255 : swaps);
  }
  close(first[1]);
  AwaitByteAndClose(first[0]);
  Scenario s{"ClassicChat", "0", {kClassic, OnLink("chat seller")}, true};
  Outcome simulated = OnSimulatedDesktop(s);
  Outcome wine = OnWine(s);
  int status = 0;
  waitpid(child, &status, 0);
  int swaps = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // What the group put there goes; what was moved away first is the seller's own.
  if (swaps > 0) {
    fs::remove_all(swapped);
    fs::rename(gone[0], swapped);
    std::error_code missing;
    for (int i = 1; i < kSwaps; ++i) fs::remove_all(gone[i], missing);
  }
  EXPECT_EQ(wine, simulated) << swaps << " swaps made";
  EXPECT_EQ(swaps, 0) << "the group could move it";
  EXPECT_EQ(ModeOf(folder), 0700u);
  EXPECT_THAT(NamesIn(mirrored), testing::IsEmpty()) << "written into their tree";
  wine_->KillHelper();
  for (const fs::path& at : above) fs::permissions(at, fs::perms::group_write, fs::perm_options::remove);
  fs::remove_all(theirs);
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
}

INSTANTIATE_TEST_SUITE_P(Folders, SwappedAboveTheFolder,
                         testing::Values(SwappedAbove{"TheHelpersFolder", 0}, SwappedAbove{"Roaming", 1},
                                         SwappedAbove{"TheUsersFolder", 3}, SwappedAbove{"TheDriveLink", -1}),
                         [](const testing::TestParamInfo<SwappedAbove>& info) { return info.param.name; });

// A listener of another user put at a killed helper's socket (while others could write the
// folder) gets not a byte, and the next helper puts its own socket over it.
TEST_F(WineTest, AnotherUsersListenerAtAKilledHelpersSocketGetsNothingAndDeliversNothing) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  ASSERT_THAT(wine_->Script(kClassic), testing::ElementsAre("ok"));
  ASSERT_THAT(wine_->Script(OnLink("chat seller")), testing::ElementsAre("ok"));
  wine_->KillHelper();
  ASSERT_TRUE(fs::is_socket(fs::symlink_status(wine_->HelperSocket()))) << "a killed helper leaves its socket";
  TempDir theirs;
  fs::permissions(theirs.Path(), fs::perms::all);
  ForeignListener squatter((theirs.Path() / "theirs.sock").string());
  ASSERT_TRUE(squatter.Listening());
  fs::rename(theirs.Path() / "theirs.sock", wine_->HelperSocket());
  HelperWindowSystem windows;
  ScriptedBrowser browser;
  Scenario s{"Squatted", "0", {}, false, false, "卡号：CARD-0001 密码：PASS-SECRET"};
  testing::internal::CaptureStderr();
  Outcome outcome = Deliver(s, windows, browser, [] {}, [](Outcome&) {});
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(outcome.Result) << "not counted as delivered";
  EXPECT_THAT(outcome.Boxes,
              testing::ElementsAre(Box{"提示", "您当前使用的旺旺发货模式，请确定您使用的是旺旺卖家版！"}));
  EXPECT_THAT(outcome.QueueRows, testing::IsEmpty());
  EXPECT_THAT(log, testing::HasSubstr("is not this user's; ignoring it"));
  // One connection for each of the two captions looked up, both ended unused.
  ASSERT_TRUE(squatter.WaitUntilEnded(2));
  EXPECT_EQ(squatter.Received(), "") << "not a byte: no nonce, no secret, no text";
  EXPECT_THAT(wine_->Script({"transcript"}), testing::IsEmpty());
  std::string error;
  ASSERT_TRUE(wine_->StartHelperOver(error, kMessageBoundMs)) << error;
  HelperWindowSystem program;
  EXPECT_TRUE(program.Connected()) << "the next helper's socket replaced theirs";
}

// A second helper of the user's, started beside the first, takes the socket's name over; once
// it is killed (its socket left with nobody answering), the first puts its own back within a
// moment and serves again.
TEST_F(WineTest, TheFirstHelperServesAgainWhenASecondOneIsKilled) {
  ASSERT_THAT(wine_->Script(kClassic), testing::ElementsAre("ok"));
  size_t before = wine_->HelperLog().size();
  std::string error;
  ASSERT_TRUE(wine_->StartSecondHelper(error, kMessageBoundMs)) << error;
  bool noticed = false;
  for (int look = 0; look < 100 && !noticed; ++look) {  // the first looks a few times a second
    noticed = wine_->HelperLog().find("another helper", before) != std::string::npos;
    if (!noticed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(noticed) << wine_->HelperLog().substr(before);
  wine_->KillSecondHelper();
  WindowHandle client = 0;
  for (int look = 0; look < 100 && client == 0; ++look) {
    HelperWindowSystem program;
    client = program.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版");
    if (client == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_NE(client, 0u) << "the first helper left the killed one's socket at the name\n"
                        << wine_->HelperLog().substr(before);
  EXPECT_LE(Occurrences(wine_->HelperLog().substr(before), "another helper"), 1u);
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
// The seller's first 50 fresh connections, all at once, the moment a fresh helper's socket
// appears: every one is served (the socket takes its name only once the helper accepts, and a
// burst beyond the connections in their handshake waits in the kernel's queue).
TEST_F(WineTest, TheFirstConnectionsToAFreshHelperAreAllServed) {
  {
    // The secret is there already: one program writes it, not fifty at once.
    HelperWindowSystem program;
    ASSERT_TRUE(program.Connected());
  }
  std::string error;
  for (int run = 0; run < 3; ++run) {
    wine_->KillHelper();
    ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
    std::atomic<int> failed{0};
    std::vector<std::thread> programs;
    for (int i = 0; i < 50; ++i) {
      programs.emplace_back([&failed] {
        HelperWindowSystem program;
        if (!program.Connected()) ++failed;
      });
    }
    for (std::thread& program : programs) program.join();
    EXPECT_EQ(failed, 0) << "run " << run;
  }
}

// A member of the seller's group ("nobody" in a child process, with the seller's group), while
// the helper's folder is open to the group, watches it and tries to replace every fresh name
// that appears there with a link to a file of the seller's, and keeps taking the socket's name
// away so that the helper publishes again and again: every fresh name is a folder they cannot
// enter or replace (the socket is bound, closed and judged inside it), no mode is set through
// their link, and delivery is back once the folder is closed again.
TEST_F(WineTest, ALinkAtTheFreshSocketsNameIsNeitherFollowedNorPublished) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const fs::path socket = wine_->HelperSocket(), folder = socket.parent_path();
  const fs::path target = fs::path(WINE_TEST_FOLDER) / "sellers-file";
  std::ofstream(target) << "kept\n";
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  fs::permissions(folder, fs::perms::owner_all | fs::perms::group_all);
  const std::string folderPath = folder.string() + "/", socketPath = socket.string(),
                    aside = socket.string() + ".theirs", targetPath = target.string();
  int started[2], report[2];
  ASSERT_EQ(pipe(started), 0);
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  if (child == 0) {
    // Only system calls here (the test program has threads). Reports the fresh names seen, how
    // many of them were not folders, and how many it could enter.
    close(started[0]);
    close(report[0]);
    if (!BecomeNobodyIn(getegid())) _exit(1);
    int watch = inotify_init1(IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, folderPath.c_str(), IN_CREATE) < 0) _exit(1);
    close(started[1]);
    int counts[3] = {0, 0, 0};
    char link[8192], fresh[8192];
    // Joins the texts into the buffer (no library call that may take a lock after the fork).
    auto join = [](char* into, size_t size, const char* first, const char* second) {
      size_t at = 0;
      for (const char* part : {first, second}) {
        for (; *part && at + 1 < size; ++part) into[at++] = *part;
      }
      into[at] = '\0';
    };
    for (int round = 0; round < 20; ++round) {
      if (rename(socketPath.c_str(), aside.c_str()) != 0 && errno == EACCES) break;
      pollfd entry{watch, POLLIN, 0};
      while (poll(&entry, 1, 400) == 1) {
        alignas(inotify_event) char events[8192];
        ssize_t got = read(watch, events, sizeof events);
        for (ssize_t at = 0; at < got;) {
          const inotify_event* event = reinterpret_cast<const inotify_event*>(events + at);
          at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
          size_t length = event->len ? std::strlen(event->name) : 0;
          if (length < 4 || std::strcmp(event->name + length - 4, ".new") != 0) continue;
          ++counts[0];
          if (!(event->mask & IN_ISDIR)) ++counts[1];
          join(fresh, sizeof fresh, folderPath.c_str(), event->name);
          int inside = open(fresh, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
          if (inside >= 0) {
            ++counts[2];
            close(inside);
          }
          join(link, sizeof link, fresh, ".link");
          // Where the name has gone meanwhile, the link stays at it: theirs, so they remove it.
          struct stat left {};
          if (symlink(targetPath.c_str(), link) == 0 && rename(link, fresh) == 0 &&
              lstat(fresh, &left) == 0 && S_ISLNK(left.st_mode) && left.st_uid == getuid()) {
            unlink(fresh);
          }
          unlink(link);
        }
      }
    }
    _exit(write(report[1], counts, sizeof counts) == sizeof counts ? 0 : 1);
  }
  ASSERT_GT(child, 0);
  close(started[1]);
  close(report[1]);
  AwaitByteAndClose(started[0]);
  int counts[3] = {-1, -1, -1};
  ASSERT_EQ(read(report[0], counts, sizeof counts), static_cast<ssize_t>(sizeof counts)) << "the other user could not start";
  close(report[0]);
  waitpid(child, nullptr, 0);
  EXPECT_GE(counts[0], 1) << "the helper did not publish again";
  EXPECT_EQ(counts[1], 0) << "a fresh name was the socket itself, where they can replace it";
  EXPECT_EQ(counts[2], 0) << "they could enter the folder of the fresh socket";
  EXPECT_EQ(ModeOf(target), 0644u) << "a mode was set through their link";
  EXPECT_EQ(FirstLine(target), "kept");
  bool connected = false;
  for (int look = 0; look < 50 && !connected; ++look) {  // the helper looks a few times a second
    HelperWindowSystem program;
    connected = program.Connected();
    if (!connected) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(connected) << "a link was published as the helper's socket\n" << wine_->HelperLog();
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(socket)));
  EXPECT_EQ(ModeOf(folder), 0700u);
  fs::remove(target);
  fs::remove(aside);
}

// What the helper cannot close in its Wine prefix (what Wine runs or reads, that a member of a
// shared group could write; another user's folder on the way to the helper's; a link there),
// planted before the helper starts and while it serves: the helper logs one line naming the
// path, its owner or mode and the mending command, and does not serve (no socket at its name);
// so does a folder above the prefix that the group could write (they could move the prefix);
// the program says why IM delivery is off; once it is mended the helper serves again.
constexpr gid_t kSharedGroup = 100;  // "users": others may be in it

struct InThePrefix {
  const char* name;
  const char* path;  // below the prefix ("..": the folder above it); "<user>" is the seller's name
  const char* why;
  void (*plant)(const std::filesystem::path&);
  void (*mend)(const std::filesystem::path&);
  friend std::ostream& operator<<(std::ostream& out, const InThePrefix& p) { return out << p.name; }
};

void ShareWithTheGroup(const std::filesystem::path& at) {
  struct stat status {};
  ASSERT_EQ(lstat(at.c_str(), &status), 0);
  ASSERT_EQ(lchown(at.c_str(), geteuid(), kSharedGroup), 0);
  ASSERT_EQ(chmod(at.c_str(), (status.st_mode & 07777) | S_IWGRP), 0);
}
void TakeBackFromTheGroup(const std::filesystem::path& at) {
  struct stat status {};
  ASSERT_EQ(lstat(at.c_str(), &status), 0);
  ASSERT_EQ(lchown(at.c_str(), geteuid(), getegid()), 0);
  ASSERT_EQ(chmod(at.c_str(), status.st_mode & 07755), 0);
}
void GiveToNobody(const std::filesystem::path& at) { ASSERT_EQ(lchown(at.c_str(), 65534, 65534), 0); }
void TakeBack(const std::filesystem::path& at) { ASSERT_EQ(lchown(at.c_str(), geteuid(), getegid()), 0); }
void LinkInstead(const std::filesystem::path& at) {
  std::filesystem::rename(at, at.string() + ".linked");
  std::filesystem::create_directory_symlink(at.filename().string() + ".linked", at);
}
void Unlink(const std::filesystem::path& at) {
  std::filesystem::remove(at);
  std::filesystem::rename(at.string() + ".linked", at);
}

class RefusedInThePrefix : public WineTest, public testing::WithParamInterface<InThePrefix> {};

// True when "nobody", as a member of the shared group, may write the path (a child process).
bool AGroupMemberCanWrite(const std::filesystem::path& path) {
  const std::string at = path.string();
  pid_t child = fork();
  if (child == 0) {
    if (!BecomeNobodyIn(kSharedGroup)) _exit(2);
    _exit(access(at.c_str(), W_OK) == 0 ? 0 : 1);
  }
  int status = -1;
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_P(RefusedInThePrefix, StopsTheHelperUntilMendedBeforeStartAndWhileRunning) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const InThePrefix& p = GetParam();
  const fs::path socket = wine_->HelperSocket();
  std::string below = p.path;
  if (size_t at = below.find("<user>"); at != std::string::npos) {
    below.replace(at, 6, fs::path(socket).parent_path().parent_path().parent_path().parent_path().filename().string());
  }
  const fs::path path = below == ".." ? fs::path(wine_->Prefix()).parent_path() : fs::path(wine_->Prefix()) / below;
  const std::string line = path.string() + " " + p.why;
  std::string error;
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "while running" : "before start");
    size_t before = wine_->HelperLog().size();
    if (running) {
      HelperWindowSystem program;
      ASSERT_TRUE(program.Connected()) << "served before";
      ASSERT_NO_FATAL_FAILURE(p.plant(path));
      bool said = false;
      for (int look = 0; look < 100 && !said; ++look) {  // the helper looks a few times a second
        said = wine_->HelperLog().find(line, before) != std::string::npos;
        if (!said) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      EXPECT_TRUE(said) << wine_->HelperLog().substr(before);
      EXPECT_EQ(program.FindWindowEx("StandardFrame", "seller-阿里旺旺2013卖家版"), 0u)
          << "the program's session goes on in a refused prefix";
    } else {
      wine_->KillHelper();
      std::filesystem::remove(socket);
      ASSERT_NO_FATAL_FAILURE(p.plant(path));
      if (std::string(p.why).find("group users") != std::string::npos) {
        EXPECT_TRUE(AGroupMemberCanWrite(path)) << "the case is no threat";
      }
      EXPECT_TRUE(wine_->StartHelperUntilLogged(error, kMessageBoundMs, line)) << error;
    }
    std::string log = wine_->HelperLog().substr(before);
    EXPECT_THAT(log, testing::HasSubstr("does not serve until then"));
    EXPECT_THAT(log, testing::HasSubstr(" '" + path.string() + "'")) << "the mending command";
    EXPECT_EQ(Occurrences(log, line), 1u) << "one line per path";
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a couple of the helper's looks
    EXPECT_FALSE(fs::exists(fs::symlink_status(socket))) << "the helper's socket is there";
    {
      HelperWindowSystem program;
      testing::internal::CaptureStderr();
      EXPECT_FALSE(program.Connected());
      EXPECT_THAT(testing::internal::GetCapturedStderr(), testing::HasSubstr("IM delivery is off: " + line));
    }
    EXPECT_EQ(Occurrences(wine_->HelperLog().substr(before), line), 1u) << "logged again";
    ASSERT_NO_FATAL_FAILURE(p.mend(path));
    bool served = false;
    for (int look = 0; look < 100 && !served; ++look) {
      HelperWindowSystem program;
      served = program.Connected();
      if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(served) << "mended, and still not served\n" << wine_->HelperLog().substr(before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedInThePrefix,
    testing::Values(
        InThePrefix{"ARegistryFileASharedGroupCanWrite", "userdef.reg",
                    "has mode 0664, which lets group users write it", ShareWithTheGroup, TakeBackFromTheGroup},
        InThePrefix{"ARegistryFileOfAnotherUser", "system.reg", "is owned by uid 65534", GiveToNobody, TakeBack},
        InThePrefix{"TheWindowsFolderASharedGroupCanWrite", "drive_c/windows",
                    "has mode 0775, which lets group users write it", ShareWithTheGroup, TakeBackFromTheGroup},
        InThePrefix{"ARoamingFolderOfAnotherUser", "drive_c/users/<user>/AppData/Roaming",
                    "is owned by uid 65534", GiveToNobody, TakeBack},
        InThePrefix{"ALinkAtAppData", "drive_c/users/<user>/AppData", "is a link", LinkInstead, Unlink},
        InThePrefix{"ALinkAtTheUsersFolder", "drive_c/users/<user>", "is a link", LinkInstead, Unlink},
        InThePrefix{"TheFolderAboveThePrefixASharedGroupCanWrite", "..",
                    "has mode 0775, which lets group users write it", ShareWithTheGroup, TakeBackFromTheGroup}),
    [](const testing::TestParamInfo<InThePrefix>& info) { return info.param.name; });

// A prefix made under umask 002 by a seller whose group is shared: the user's own folders from
// the prefix down to the helper's, and dosdevices, are closed and each said once, and a file
// named drive_c planted in Roaming changes nothing; the helper serves.
TEST_F(WineTest, TheUsersFoldersASharedGroupCouldWriteAreClosedEachSaidOnce) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(wine_->HelperSocket()).parent_path(), prefix = wine_->Prefix();
  std::vector<fs::path> folders = {prefix / "dosdevices"};
  for (fs::path at = folder.parent_path(); at != prefix.parent_path(); at = at.parent_path()) folders.push_back(at);
  wine_->KillHelper();
  for (const fs::path& at : folders) ASSERT_NO_FATAL_FAILURE(ShareWithTheGroup(at));
  const fs::path planted = folder.parent_path() / "drive_c";
  std::ofstream(planted) << "";
  ASSERT_EQ(lchown(planted.c_str(), 65534, 65534), 0);
  size_t before = wine_->HelperLog().size();
  std::string error;
  ASSERT_TRUE(wine_->StartHelper(error, kMessageBoundMs)) << error;
  {
    HelperWindowSystem program;
    EXPECT_TRUE(program.Connected());
  }
  std::string log = wine_->HelperLog().substr(before);
  for (const fs::path& at : folders) {
    EXPECT_EQ(ModeOf(at) & 022, 0u) << at;
    EXPECT_EQ(Occurrences(log, "closed " + at.string() + " to other users"), 1u) << at << "\n" << log;
    ASSERT_NO_FATAL_FAILURE(TakeBackFromTheGroup(at));
  }
  EXPECT_THAT(log, testing::Not(testing::HasSubstr("does not serve")));
  fs::remove(planted);
}

// What stands at a refused name, changed again and again while the helper runs (another
// user's folder, a link, another user's file in turn, as at a name of theirs in a sticky
// folder): each kind is said once, not once per change, until the prefix passes again.
TEST_F(WineTest, ARefusedNameChangedAgainAndAgainIsSaidOnceEachKind) {
  if (std::string missing = ForeignListener::Missing(); !missing.empty()) GTEST_SKIP() << missing;
  namespace fs = std::filesystem;
  const fs::path roaming = fs::path(wine_->HelperSocket()).parent_path().parent_path();
  const fs::path moved = roaming.string() + ".linked";
  const std::string theirs = roaming.string() + " is owned by uid 65534";
  const std::string link = roaming.string() + " is a link";
  const std::string file = roaming.string() + " is a file owned by uid 65534";
  {
    HelperWindowSystem program;
    ASSERT_TRUE(program.Connected()) << "served before";
  }
  size_t before = wine_->HelperLog().size();
  // Waits until the helper said the line (the first round), or a couple of its looks.
  auto hold = [&](const std::string& line, int round) {
    for (int look = 0; look < (round == 0 ? 100 : 3); ++look) {
      if (round == 0 && wine_->HelperLog().find(line, before) != std::string::npos) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  };
  ASSERT_EQ(lchown(roaming.c_str(), 65534, 65534), 0);
  for (int round = 0; round < 4; ++round) {
    hold(theirs, round);
    fs::rename(roaming, moved);
    fs::create_directory_symlink(moved.filename(), roaming);
    hold(link, round);
    fs::remove(roaming);
    std::ofstream(roaming) << "";
    ASSERT_EQ(lchown(roaming.c_str(), 65534, 65534), 0);
    hold(file, round);
    fs::remove(roaming);
    fs::rename(moved, roaming);
  }
  ASSERT_EQ(lchown(roaming.c_str(), geteuid(), getegid()), 0);
  bool served = false;
  for (int look = 0; look < 100 && !served; ++look) {
    HelperWindowSystem program;
    served = program.Connected();
    if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(served) << "mended, and still not served\n" << wine_->HelperLog().substr(before);
  std::string log = wine_->HelperLog().substr(before);
  for (const std::string& line : {theirs, link, file}) EXPECT_EQ(Occurrences(log, line), 1u) << line << "\n" << log;
  EXPECT_EQ(Occurrences(log, "passes again"), 1u) << log;
}

// Last: a helper killed while its message to a hung window is pending goes only when the
// bound of that message has passed, so the killed-helper test runs before this one.
TEST_F(WineTest, AHungWindowEndsItsCallAtTheBound) {
  ASSERT_THAT(wine_->Script({"hung", "hung - seller"}), testing::ElementsAre("ok"));
  HelperWindowSystem helper;
  // Its thread makes the frame, then the input in it, a moment later (on a busy machine the
  // frame may show well before its child).
  WindowHandle chat = 0, input = 0;
  for (int look = 0; look < 200 && input == 0; ++look) {
    if (chat == 0) chat = helper.FindWindowEx("StandardFrame", "hung - seller");
    if (chat != 0) {
      helper.EnumChildWindows(chat, [&](WindowHandle child) {
        input = child;
        return false;
      });
    }
    if (input == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_NE(chat, 0u);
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
