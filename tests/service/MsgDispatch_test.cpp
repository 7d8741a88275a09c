// The message dispatcher against real peers on loopback: the publisher's web delivery over
// HTTPS, the mail sender against an SMTP server with STARTTLS, and the IM agent on a simulated
// desktop; the queue is a real database file. One message per channel per pass, failures
// counted and given up at the tenth, a failing channel never holding up the others; a message
// whose put-back or done mark cannot be written is still sent exactly once in the run, and
// once across a restart after the program's end or a stop under another program's lock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "basekit/Hosts.h"
#include "basekit/SqlDriver.h"
#include "service/DeamonEventMgr.h"
#include "service/Member.h"
#include "service/MsgDispatch.h"
#include "service/MyHttp.h"
#include "sqldriver/SQLiteDriver.h"
#include "store/MsgQueue.h"
#include "store/SystemConfig.h"
#include "tests/channels/ImDesktop.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/FaultyVfs.h"
#include "tests/fakes/MailReader.h"
#include "tests/fakes/SmtpServer.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/fakes/TestCa.h"
#include "tests/fakes/VirtualClock.h"
#include "tests/sqldriver/RawDb.h"

namespace {
using std::chrono::seconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr int32_t kWeb = 0;
constexpr int32_t kMail = 1;
constexpr int32_t kIm = 2;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One queue row as (enable, error_times).
struct RowState {
  int64_t enable;
  int64_t errorTimes;
  bool operator==(const RowState&) const = default;
};
void PrintTo(const RowState& row, std::ostream* out) {
  *out << "{enable " << row.enable << ", error_times " << row.errorTimes << "}";
}

class MsgDispatchTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    SetCurrentClock(&clock);
    SetCurrentWindowSystem(&desktop);
    SetCurrentWebOpener(&browser);
    SetCurrentMessageBoxes(&boxes);
    http = NewMyHttp();
    mainHttp = http.get();

    publisher.RoutePublisher();
    publisher.On("/", [this](const FakeRequest& request) {
      std::lock_guard hold(lock_);
      webPosts.push_back(request);
      return webReply;
    });
    // The publisher's fake trusts its own CA; the mail server's CA joins it in one bundle.
    TestCa::ServerCert mailCert = mailCa.IssueServerCert(kMailSmtpHost);
    const std::string bundle = (caFolder.Path() / "bundle.pem").string();
    std::ofstream(bundle) << readFile(std::getenv("TIDEWELL_EXTRA_CA")) << "\n"
                          << readFile(mailCa.CaFile().string());
    setenv("TIDEWELL_EXTRA_CA", bundle.c_str(), 1);
    mailOptions.cert = mailCert.cert;
    mailOptions.key = mailCert.key;

    Set("smtp_user", "seller");
    Set("smtp_pwd", "s3cret");
  }

  void TearDown() override {
    GetSystemConfigInstance()->Flush();
    mainHttp = nullptr;
    http.reset();  // its idle connections first, so the fake need not wait them out
    SetCurrentMessageBoxes(nullptr);
    SetCurrentWebOpener(nullptr);
    SetCurrentWindowSystem(nullptr);
    SetCurrentClock(nullptr);
    StoreFixture::TearDown();
  }

  static void Set(const std::string& key, const std::string& value) {
    GetSystemConfigInstance()->Set(key, value);
  }

  void StartMailServer() {
    mail = std::make_unique<SmtpServer>(mailOptions);
    RouteHostsTo({kMailSmtpHost}, mail->Port());
  }

  // Queues a message and gives its row id.
  static int32_t Queue(int32_t type, const std::string& msg, const std::string& to,
                       const std::string& orderId = "", const std::string& from = "seller",
                       const std::string& alipayId = "") {
    MsgQueueNode node;
    node.Type = type;
    node.Msg = msg;
    node.To = to;
    node.From = from;
    node.OrderId = orderId;
    node.AlipayId = alipayId;
    GetMsgQueueInstance().Push(node);
    auto rows = Rows("select max(id) from msg_queue");
    return static_cast<int32_t>(std::get<int64_t>(rows[0][0].Get()));
  }

  static RowState State(int32_t id) {
    auto rows = Rows("select enable, error_times from msg_queue where id=?", {id});
    if (rows.empty()) return {-1, -1};
    return {std::get<int64_t>(rows[0][0].Get()), std::get<int64_t>(rows[0][1].Get())};
  }

  // msgSend with its log lines.
  std::string Pass() {
    testing::internal::CaptureStderr();
    msgSend();
    return testing::internal::GetCapturedStderr();
  }

  size_t WebPostCount() {
    std::lock_guard hold(lock_);
    return webPosts.size();
  }

  VirtualClock clock;
  SimulatedDesktop desktop;
  ScriptedBrowser browser;
  ScriptedMessageBoxes boxes;
  std::unique_ptr<MyHttp> http;

  FakeHttpsServer publisher;
  FakeReply webReply = FakeReply::Raw("{\"SUCCESS\":1}", "application/json");
  std::vector<FakeRequest> webPosts;

  TempDir caFolder;
  TestCa mailCa{caFolder.Path(), "mail"};
  SmtpServer::Options mailOptions;
  std::unique_ptr<SmtpServer> mail;

 private:
  std::mutex lock_;
};

TEST_F(MsgDispatchTest, WebDeliveryPostsTheFiveFieldsAsUtf8) {
  const int32_t id = Queue(kWeb, "卡号：A-1 密码：p&q=1", "買家 一號", "230118866702712", "賣家",
                           "2014012300001000270012345678");
  Pass();
  ASSERT_EQ(webPosts.size(), 1u);
  const FakeRequest& post = webPosts[0];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.host, kPublisherHost);
  EXPECT_EQ(post.query, "m=Api&a=web_send");
  EXPECT_EQ(post.FormValue("msg"), "卡号：A-1 密码：p&q=1");
  EXPECT_EQ(post.FormValue("to"), "買家 一號");
  EXPECT_EQ(post.FormValue("from"), "賣家");
  EXPECT_EQ(post.FormValue("order_id"), "230118866702712");
  EXPECT_EQ(post.FormValue("alipay_id"), "2014012300001000270012345678");
  EXPECT_EQ(post.FormFields().size(), 5u);
  EXPECT_EQ(State(id), (RowState{0, 0}));
}

// The publisher's reply decides: a refusal counts against the message, no answer (transport,
// no JSON) leaves it waiting uncounted; either way the pass goes on to the e-mail and IM steps.
enum class WebOutcome { Taken, Counted, Waiting };

struct WebCase {
  const char* name;
  FakeReply reply;
  WebOutcome outcome;
};

class WebReplyTest : public MsgDispatchTest, public testing::WithParamInterface<WebCase> {};

TEST_P(WebReplyTest, DecidesWhetherTheMessageIsDone) {
  StartMailServer();
  webReply = GetParam().reply;
  const int32_t web = Queue(kWeb, "text", "buyer");
  const int32_t email = Queue(kMail, "notice", "seller@example.com");
  const int32_t im = Queue(kIm, "text", "");
  Pass();
  const RowState expected = GetParam().outcome == WebOutcome::Taken     ? RowState{0, 0}
                            : GetParam().outcome == WebOutcome::Counted ? RowState{1, 1}
                                                                        : RowState{1, 0};
  EXPECT_EQ(State(web), expected);
  EXPECT_EQ(State(email), (RowState{0, 0}));
  EXPECT_EQ(State(im), (RowState{0, 0}));
}

const std::string kJson = "application/json";
INSTANTIATE_TEST_SUITE_P(
    Replies, WebReplyTest,
    testing::Values(
        WebCase{"One", FakeReply::Raw("{\"SUCCESS\":1}", kJson), WebOutcome::Taken},
        WebCase{"OnePointZero", FakeReply::Raw("{\"SUCCESS\":1.0}", kJson), WebOutcome::Taken},
        WebCase{"Negative", FakeReply::Raw("{\"SUCCESS\":-2,\"MSG\":\"x\"}"), WebOutcome::Taken},
        WebCase{"Text", FakeReply::Raw("{\"SUCCESS\":\"1\"}", kJson), WebOutcome::Counted},
        WebCase{"Zero", FakeReply::Raw("{\"SUCCESS\":0}", kJson), WebOutcome::Counted},
        WebCase{"True", FakeReply::Raw("{\"SUCCESS\":true}", kJson), WebOutcome::Counted},
        WebCase{"Null", FakeReply::Raw("{\"SUCCESS\":null}", kJson), WebOutcome::Counted},
        WebCase{"Absent", FakeReply::Raw("{\"MSG\":\"busy\"}", kJson), WebOutcome::Counted},
        WebCase{"JsonList", FakeReply::Raw("[1]", kJson), WebOutcome::Waiting},
        WebCase{"NotJson", FakeReply::Raw("<html>502 Bad Gateway</html>", "text/html", 502),
                WebOutcome::Waiting},
        WebCase{"Transport", FakeReply::Raw("{\"SUCCESS\":1}", kJson).CutAfter(3),
                WebOutcome::Waiting}),
    [](const testing::TestParamInfo<WebCase>& info) { return std::string(info.param.name); });

// Ten passes of each kind: an unreachable publisher never uses up the message's tries.
struct TenFailuresCase {
  const char* name;
  FakeReply reply;
  RowState after;
};

class TenWebFailures : public MsgDispatchTest,
                       public testing::WithParamInterface<TenFailuresCase> {};

TEST_P(TenWebFailures, GiveTheMessageUpOnlyWhenRefused) {
  webReply = GetParam().reply;
  const int32_t id = Queue(kWeb, "text", "buyer");
  for (int pass = 0; pass < 10; ++pass) Pass();
  EXPECT_EQ(State(id), GetParam().after);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TenWebFailures,
    testing::Values(
        TenFailuresCase{"Refusals", FakeReply::Raw("{\"SUCCESS\":0}", kJson), RowState{0, 9}},
        TenFailuresCase{"TransportFailures", FakeReply::Raw("{\"SUCCESS\":1}", kJson).CutAfter(3),
                        RowState{1, 0}},
        TenFailuresCase{"NoJson", FakeReply::Raw("<html>504</html>", "text/html", 504),
                        RowState{1, 0}}),
    [](const testing::TestParamInfo<TenFailuresCase>& info) {
      return std::string(info.param.name);
    });

TEST_F(MsgDispatchTest, TheTenthFailureGivesTheMessageUp) {
  webReply = FakeReply::Raw("{\"SUCCESS\":0}", kJson);
  const int32_t id = Queue(kWeb, "text", "buyer");
  for (int64_t failures = 1; failures <= 9; ++failures) {
    Pass();
    EXPECT_EQ(State(id), (RowState{1, failures}));
  }
  Pass();
  EXPECT_EQ(State(id), (RowState{0, 9})) << "marked done, the tenth count not saved";
  Pass();
  EXPECT_EQ(WebPostCount(), 10u) << "a given-up message is not tried again";
}

TEST_F(MsgDispatchTest, MailWithAnOrderNumberHasTheDeliverySubject) {
  StartMailServer();
  const int32_t id = Queue(kMail, "卡号：A-1", "buyer@example.com", "230118866702712");
  Pass();
  EXPECT_EQ(State(id), (RowState{0, 0}));
  ASSERT_EQ(mail->Messages().size(), 1u);
  const ReadMail read = ReadThroughMimeParser(mail->Messages()[0]);
  EXPECT_EQ(read.subject, "【软件自动发货】请查收订单：230118866702712的发货信息");
  EXPECT_THAT(read.to, ElementsAre("buyer@example.com"));
  EXPECT_EQ(read.content, "卡号：A-1\r\n");
  EXPECT_THAT(mail->PlainCredentials(), ElementsAre(std::string("\0seller@qq.com\0s3cret", 21)));
}

TEST_F(MsgDispatchTest, MailWithoutOrderNumberHasItsTextAsSubject) {
  StartMailServer();
  const int32_t id = Queue(kMail, "库存不足提醒", "a@example.com;b@example.com");
  Pass();
  EXPECT_EQ(State(id), (RowState{0, 0}));
  ASSERT_EQ(mail->Messages().size(), 1u);
  const ReadMail read = ReadThroughMimeParser(mail->Messages()[0]);
  EXPECT_EQ(read.subject, "库存不足提醒");
  EXPECT_THAT(read.to, ElementsAre("a@example.com", "b@example.com"));
  EXPECT_THAT(mail->Commands(), testing::Contains("RCPT TO:<b@example.com>"));
}

TEST_F(MsgDispatchTest, MailThatTheServerRefusesIsCounted) {
  mailOptions.refusedRecipients = {"gone@example.com"};
  StartMailServer();
  const int32_t id = Queue(kMail, "notice", "gone@example.com");
  const std::string log = Pass();
  EXPECT_EQ(State(id), (RowState{1, 1}));
  EXPECT_THAT(mail->Messages(), IsEmpty());
  EXPECT_THAT(log, HasSubstr("EmailSend failed: "));
  EXPECT_THAT(log, testing::Not(HasSubstr("s3cret")));
}

TEST_F(MsgDispatchTest, ImMessageWithoutRecipientIsDoneUnsent) {
  const int32_t id = Queue(kIm, "text", "");
  Pass();
  EXPECT_EQ(State(id), (RowState{0, 0}));
  EXPECT_THAT(desktop.Calls(), IsEmpty());
  EXPECT_THAT(boxes.Texts(), IsEmpty());
  EXPECT_EQ(clock.Slept(), Clock::Duration::zero());
}

TEST_F(MsgDispatchTest, ImMessageReachesTheBuyersChat) {
  desktop.AddClassicMain("seller");
  browser.onOpen = [this](const String&) {
    desktop.AddClassicChat("buyer", "seller");
    return true;
  };
  const int32_t id = Queue(kIm, "卡号：A-1", "buyer", "T1");
  Pass();
  EXPECT_EQ(State(id), (RowState{0, 0}));
  ASSERT_EQ(desktop.Transcript().size(), 1u);
  EXPECT_EQ(desktop.Transcript()[0].Buyer, "buyer");
  EXPECT_THAT(desktop.Transcript()[0].Text, HasSubstr("卡号：A-1"));
}

TEST_F(MsgDispatchTest, ImWithoutClientIsCountedAndPausesOneSecond) {
  const int32_t id = Queue(kIm, "text", "buyer", "T1");
  Pass();
  EXPECT_EQ(State(id), (RowState{1, 1}));
  EXPECT_EQ(boxes.Texts().size(), 1u);
  EXPECT_EQ(clock.Slept(), seconds(1));
}

TEST_F(MsgDispatchTest, OnePassTakesOneMessagePerChannelInTheOrderWebMailIm) {
  StartMailServer();
  const int32_t web1 = Queue(kWeb, "w1", "buyer");
  const int32_t web2 = Queue(kWeb, "w2", "buyer");
  const int32_t mail1 = Queue(kMail, "m1", "a@example.com");
  const int32_t mail2 = Queue(kMail, "m2", "a@example.com");
  const int32_t im1 = Queue(kIm, "i1", "buyer");
  const int32_t im2 = Queue(kIm, "i2", "buyer");
  // The IM step (no client: its box) comes after the web post and the mail.
  size_t webSeen = 0, mailSeen = 0;
  struct Probe final : MessageBoxes {
    std::function<void()> onShow;
    MessageBoxAnswer Ask(MessageBoxOwner, const String&, const String&,
                         MessageBoxButtons) override {
      onShow();
      return MessageBoxAnswer::Ok;
    }
  } probe;
  probe.onShow = [&] {
    webSeen = WebPostCount();
    mailSeen = mail->Messages().size();
  };
  SetCurrentMessageBoxes(&probe);

  const std::string log = Pass();

  EXPECT_EQ(State(web1), (RowState{0, 0}));
  EXPECT_EQ(State(web2), (RowState{1, 0}));
  EXPECT_EQ(State(mail1), (RowState{0, 0}));
  EXPECT_EQ(State(mail2), (RowState{1, 0}));
  EXPECT_EQ(State(im1), (RowState{1, 1}));
  EXPECT_EQ(State(im2), (RowState{1, 0}));
  EXPECT_EQ(webSeen, 1u);
  EXPECT_EQ(mailSeen, 1u);
  const size_t check = log.find("SendMsgCheck..."), web = log.find("WebSend..."),
               email = log.find("EmailSend..."), im = log.find("WWSend...");
  ASSERT_NE(check, std::string::npos);
  EXPECT_LT(check, web);
  EXPECT_LT(web, email);
  EXPECT_LT(email, im);
  EXPECT_NE(im, std::string::npos);
  // The next pass takes the next ones (im1 now has a failure, so im2 goes first).
  Pass();
  EXPECT_EQ(State(web2), (RowState{0, 0}));
  EXPECT_EQ(State(mail2), (RowState{0, 0}));
  EXPECT_EQ(State(im2), (RowState{1, 1}));
}

TEST_F(MsgDispatchTest, AnEmptyQueueSkipsEveryChannel) {
  Queue(kWeb, "old", "buyer");
  Exec("update msg_queue set enable=0");
  const std::string log = Pass();
  EXPECT_THAT(log, HasSubstr("SendMsgCheck..."));
  EXPECT_THAT(log, testing::Not(HasSubstr("WebSend...")));
  EXPECT_THAT(webPosts, IsEmpty());
}

// A write that sets or clears the being-sent mark fails: the mark as the message is taken, the
// put-back after a failed send, or the done mark after one that went through, meets an I/O
// error, a full disk or another program's write lock held past the busy bound, once (the next
// attempt lands) or throughout its attempts. Then the faults end and the channel takes what
// it is given: in the passes that follow the message reaches its buyer exactly once, and
// nothing is left marked. The IM client's parking writes a retry entry during the send: that
// write failing throughout leaves the message unsent, and it goes out later all the same.
enum class Channel { Web, Mail, Im };
enum class EndFault { IoError, DiskFull, Busy };
enum class MarkWrite { Take, End, Park };

struct MarkWriteCase {
  Channel channel;
  MarkWrite write;
  bool sendWorks;
  EndFault fault;
  bool persistent;
};

std::string CaseName(const testing::TestParamInfo<MarkWriteCase>& info) {
  const MarkWriteCase& c = info.param;
  const char* channels[] = {"Web", "Mail", "Im"};
  const char* faults[] = {"IoError", "DiskFull", "Busy"};
  const char* write = c.write == MarkWrite::Take   ? "Taking"
                      : c.write == MarkWrite::Park ? "Parking"
                      : c.sendWorks                ? "Sent"
                                                   : "Failed";
  return std::string(channels[static_cast<int>(c.channel)]) + write +
         faults[static_cast<int>(c.fault)] + (c.persistent ? "Throughout" : "Once");
}

// The faulty file layer installed and the SQLite driver, each connection of which reports the
// statements it starts to the callback and runs `setUp` (a pragma) first where given.
std::shared_ptr<SQLiteDriver> ReportStatements(int (*onStatement)(unsigned, void*, void*, void*),
                                               void* context, const char* setUp) {
  InstallFaultyVfs();
  RegisterSqliteDriver();
  auto driver = std::dynamic_pointer_cast<SQLiteDriver>(FindSqlDriver("sqlite3"));
  if (!driver) return nullptr;
  driver->ConnectHook = [onStatement, context, setUp](SQLiteConn& conn) {
    sqlite3_trace_v2(conn.Handle(), SQLITE_TRACE_STMT, onStatement, context);
    return setUp ? conn.ExecCommand(setUp) : SqlError();
  };
  return driver;
}

class MarkWriteFaultTest : public MsgDispatchTest,
                          public testing::WithParamInterface<MarkWriteCase> {
 protected:
  void SetUp() override {
    // A lock held by another gives up after a short busy wait instead of five seconds.
    driver_ = ReportStatements(&MarkWriteFaultTest::OnStatement, this, "PRAGMA busy_timeout = 20");
    ASSERT_TRUE(driver_);
    MsgDispatchTest::SetUp();
    // The settings' save must not hold the write lock against the pass.
    ASSERT_TRUE(GetSystemConfigInstance()->Flush());
  }

  void TearDown() override {
    EndFaults();
    MsgDispatchTest::TearDown();
    if (driver_) driver_->ConnectHook = nullptr;
  }

  // The statement of the write under test.
  std::string EndStatement() const {
    if (GetParam().write == MarkWrite::Take) return "UPDATE `msg_queue` SET `enable` = CASE";
    if (GetParam().write == MarkWrite::Park) return "INSERT INTO `msg_queue`";
    return GetParam().sendWorks ? "UPDATE `msg_queue` SET `enable` = 0 "
                                : "UPDATE `msg_queue` SET `to` = ";
  }

  static int OnStatement(unsigned, void* context, void*, void* sqlText) {
    auto* self = static_cast<MarkWriteFaultTest*>(context);
    const std::string sql = static_cast<const char*>(sqlText);
    if (self->armed_ && sql.rfind(self->EndStatement(), 0) == 0) self->AtEndWrite();
    return 0;
  }

  // The first start of the end write brings its fault; a fault that comes once is gone at
  // the next start.
  void AtEndWrite() {
    const MarkWriteCase& c = GetParam();
    if (++endWrites_ > 1) {
      if (!c.persistent) holder_.reset();
      return;
    }
    if (c.fault == EndFault::Busy) {
      holder_ = std::make_unique<RawDb>(kDbFile);
      ASSERT_EQ(holder_->Exec("BEGIN IMMEDIATE"), SQLITE_OK);
      return;
    }
    ArmFaultyVfs({.op = FaultOp::Write,
                  .nth = 1,
                  .persistent = c.persistent,
                  .kind = c.fault == EndFault::DiskFull ? FaultKind::DiskFull
                                                        : FaultKind::IoError});
  }

  void EndFaults() {
    armed_ = false;
    DisarmFaultyVfs();
    holder_.reset();
  }

  // The IM client cannot reach the buyer and parks the text.
  void ClientParks() {
    desktop.AddClassicMain("seller");
    browser.onOpen = [this](const String&) {
      desktop.AddMessageDialog();
      return true;
    };
  }

  // The channel refuses the message, or takes it.
  void ChannelTakes(bool takes) {
    webReply = FakeReply::Raw(takes ? "{\"SUCCESS\":1}" : "{\"SUCCESS\":0}", kJson);
    mailOptions.refusedRecipients.clear();
    if (!takes) mailOptions.replies["RCPT"] = "451 4.3.0 try again later\r\n";
    if (takes) mailOptions.replies.clear();
    const size_t accepted = mail ? mail->Messages().size() : 0;
    mailAccepted_ += accepted;
    StartMailServer();
    if (takes) {
      desktop.AddClassicMain("seller");
      browser.onOpen = [this](const String&) {
        desktop.AddClassicChat("buyer", "seller");
        return true;
      };
    }
  }

  size_t Deliveries() {
    switch (GetParam().channel) {
      case Channel::Web: {
        size_t taken = webPosts.size();
        return GetParam().sendWorks ? taken : taken - 1;  // less the refused post
      }
      case Channel::Mail:
        return mailAccepted_ + mail->Messages().size();
      case Channel::Im:
        return desktop.Transcript().size();
    }
    return 0;
  }

  std::shared_ptr<SQLiteDriver> driver_;
  bool armed_ = false;
  int endWrites_ = 0;
  std::unique_ptr<RawDb> holder_;
  size_t mailAccepted_ = 0;
};

TEST_P(MarkWriteFaultTest, TheMessageReachesItsBuyerExactlyOnce) {
  const MarkWriteCase& c = GetParam();
  if (c.write == MarkWrite::Park) {
    ClientParks();
  } else {
    ChannelTakes(c.sendWorks);
  }
  const int32_t type = c.channel == Channel::Web ? kWeb : c.channel == Channel::Mail ? kMail : kIm;
  const int32_t id =
      Queue(type, "卡号：A-1", c.channel == Channel::Mail ? "buyer@example.com" : "buyer", "T1");

  armed_ = true;
  // An end write that fails throughout ends the pass, as it ends the service cycle; a message
  // that cannot be taken waits.
  if (c.persistent && c.write != MarkWrite::Take) {
    EXPECT_THROW(msgSend(), SqlError);
  } else {
    EXPECT_NO_THROW(msgSend());
  }
  EndFaults();
  ASSERT_GE(endWrites_, 1) << "the send's end write was never tried";
  ChannelTakes(true);
  for (int pass = 0; pass < 3; ++pass) Pass();

  EXPECT_EQ(Deliveries(), 1u);
  EXPECT_EQ(State(id), (RowState{0, c.sendWorks ? 0 : 1}));
}

std::vector<MarkWriteCase> MarkWriteCases() {
  std::vector<MarkWriteCase> cases;
  for (Channel channel : {Channel::Web, Channel::Mail, Channel::Im}) {
    for (EndFault fault : {EndFault::IoError, EndFault::DiskFull, EndFault::Busy}) {
      for (bool persistent : {false, true}) {
        cases.push_back({channel, MarkWrite::Take, true, fault, persistent});
        for (bool sendWorks : {false, true}) {
          cases.push_back({channel, MarkWrite::End, sendWorks, fault, persistent});
        }
        // A parking whose entry lands once tried again is no fault of the mark's.
        if (channel == Channel::Im && persistent) {
          cases.push_back({channel, MarkWrite::Park, true, fault, persistent});
        }
      }
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Faults, MarkWriteFaultTest, testing::ValuesIn(MarkWriteCases()), CaseName);

// One pass with a message of each channel under every file fault it can meet: the file layer
// fails the pass's n-th write, sync or delete, once or from then on, as a full disk or an I/O
// error, while the channels take the messages or refuse them. Fault-free passes follow with
// every channel taking what it is given: each message reaches its buyer exactly once, and none
// is left waiting or marked. A suite run tries every 9th n; TIDEWELL_FAULT_SWEEP_STRIDE=1
// tries every n (about 860 cases, three to four minutes).
class DispatchFaultSweep : public MsgDispatchTest {
 protected:
  void SetUp() override {
    InstallFaultyVfs();
    MsgDispatchTest::SetUp();
    desktop.AddClassicMain("seller");
    SmtpServer::Options refusing = mailOptions;
    refusing.replies["RCPT"] = "451 4.3.0 try again later\r\n";
    refusingMail_ = std::make_unique<SmtpServer>(refusing);
    mail = std::make_unique<SmtpServer>(mailOptions);
    ASSERT_TRUE(GetSystemConfigInstance()->Flush());
  }

  void TearDown() override {
    DisarmFaultyVfs();
    MsgDispatchTest::TearDown();
  }

  // Every channel takes its message, or refuses it (the IM link opens no window).
  void ChannelsTake(bool take) {
    webReply = FakeReply::Raw(take ? "{\"SUCCESS\":1}" : "{\"SUCCESS\":0}", kJson);
    RouteHostsTo({kMailSmtpHost}, take ? mail->Port() : refusingMail_->Port());
    browser.onOpen = [this, take](const String&) {
      if (take) desktop.AddClassicChat("buyer", "seller");
      return take;
    };
  }

  // One case: the messages queued, the faulty pass, the fault-free ones; what went wrong.
  std::string RunCase(const FaultPlan& plan, bool takeFirst) {
    Exec("update msg_queue set enable = 0");
    const size_t webBefore = WebPostCount();
    const size_t mailBefore = mail->Messages().size();
    const size_t imBefore = desktop.Transcript().size();
    ChannelsTake(takeFirst);
    for (int32_t type : {kWeb, kMail, kIm}) {
      Queue(type, "卡号：A-1", type == kMail ? "buyer@example.com" : "buyer", "T1");
    }
    ArmFaultyVfs(plan);
    try {
      msgSend();
    } catch (const std::exception&) {
    }
    DisarmFaultyVfs();
    const size_t webFirst = WebPostCount() - webBefore;
    ChannelsTake(true);
    std::ostringstream found;
    for (int pass = 0; pass < 3; ++pass) {
      try {
        msgSend();
      } catch (const std::exception& e) {
        found << " a fault-free pass failed: " << e.what() << ";";
      }
    }
    const size_t web = WebPostCount() - webBefore - (takeFirst ? 0 : webFirst);
    const size_t mails = mail->Messages().size() - mailBefore;
    const size_t im = desktop.Transcript().size() - imBefore;
    if (web != 1) found << " web sent " << web << " times;";
    if (mails != 1) found << " mail sent " << mails << " times;";
    if (im != 1) found << " IM sent " << im << " times;";
    for (const auto& row : Rows("select type, enable from msg_queue where enable != 0")) {
      found << " type " << std::get<int64_t>(row[0].Get()) << " left at "
            << std::get<int64_t>(row[1].Get()) << ";";
    }
    return found.str();
  }

  std::unique_ptr<SmtpServer> refusingMail_;
};

// The ninth refusal's put-back cannot be written: the message is still given up at its tenth
// failure, the next one, and not before or never.
TEST_F(DispatchFaultSweep, AKeptPutBackIsGivenUpAtTheTenthFailure) {
  int posts = 0;
  publisher.On("/", [&posts](const FakeRequest&) {
    if (++posts == 1) {
      ArmFaultyVfs(
          {.op = FaultOp::Write, .nth = 1, .persistent = true, .kind = FaultKind::IoError});
    }
    return FakeReply::Raw("{\"SUCCESS\":0}", kJson);
  });
  const int32_t id = Queue(kWeb, "卡号：A-1", "buyer");
  Exec("update msg_queue set error_times = 8 where id = ?", {id});
  EXPECT_THROW(msgSend(), SqlError);
  DisarmFaultyVfs();
  ASSERT_EQ(State(id), (RowState{3, 8})) << "the ninth failure was written after all";
  Pass();
  EXPECT_EQ(State(id), (RowState{0, 9}));
  Pass();
  EXPECT_EQ(posts, 2);
}

TEST_F(DispatchFaultSweep, EachMessageReachesItsBuyerExactlyOnce) {
  const char* strideText = std::getenv("TIDEWELL_FAULT_SWEEP_STRIDE");
  const int stride = strideText && *strideText ? std::max(1, std::atoi(strideText)) : 9;
  for (bool takeFirst : {true, false}) {
    ArmFaultyVfs({});
    ASSERT_EQ(RunCase({}, takeFirst), "") << "without a fault";
    const std::map<FaultOp, int> reached = FaultyVfsCounts();
    for (const auto& [op, count] : reached) {
      for (int n = 1; n <= count; n += stride) {
        for (bool persistent : {false, true}) {
          for (FaultKind kind : {FaultKind::DiskFull, FaultKind::IoError}) {
            const FaultPlan plan{.op = op, .nth = n, .persistent = persistent, .kind = kind};
            EXPECT_EQ(RunCase(plan, takeFirst), "")
                << FaultOpName(op) << " #" << n << (persistent ? " from then on" : " once")
                << ", " << FaultKindName(kind) << (takeFirst ? ", sent" : ", refused");
          }
        }
      }
    }
  }
}

// A mail that went out whose done mark cannot reach the file, and the ends of the program that
// follow: the end stores what was kept (as the program's end does), or "停止" comes while
// another program holds the write lock on the file. The stop ends while that program still
// holds it, cutting the mark's tries short, and the mark lands once the lock is gone without
// another queue operation. Then a restart: the mail reached its buyer once, and nothing is
// left marked or sent again.
class KeptDoneMarkTest : public MsgDispatchTest {
 protected:
  void SetUp() override {
    driver_ = ReportStatements(&KeptDoneMarkTest::OnStatement, this, nullptr);
    ASSERT_TRUE(driver_);
    MsgDispatchTest::SetUp();
    SetCurrentClock(nullptr);  // the service's timer and the later writer really wait
    StartMailServer();
    ASSERT_TRUE(GetSystemConfigInstance()->Flush());
  }

  void TearDown() override {
    DisarmFaultyVfs();
    holder_.reset();
    stopAllService();
    MsgDispatchTest::TearDown();
    if (driver_) driver_->ConnectHook = nullptr;
  }

  // The done mark's statement starts: the first brings the fault.
  static int OnStatement(unsigned, void* context, void*, void* sqlText) {
    auto* self = static_cast<KeptDoneMarkTest*>(context);
    if (std::string(static_cast<const char*>(sqlText))
            .rfind("UPDATE `msg_queue` SET `enable` = 0 ", 0) != 0) {
      return 0;
    }
    std::lock_guard hold(self->tries_lock_);
    if (self->armed_ && self->doneTries_++ == 0) self->atFirstTry_();
    self->tried_.notify_all();
    return 0;
  }

  // A pass sends the mail; then a restart's passes.
  void RestartAndPass() {
    ResetStoreForTests();
    for (int pass = 0; pass < 3; ++pass) Pass();
  }

  std::shared_ptr<SQLiteDriver> driver_;
  std::unique_ptr<RawDb> holder_;
  std::mutex tries_lock_;
  std::condition_variable tried_;
  bool armed_ = false;
  int doneTries_ = 0;
  std::function<void()> atFirstTry_;
};

TEST_F(KeptDoneMarkTest, ANormalEndStoresTheKeptMarkAndARestartSendsNothingAgain) {
  const int32_t id = Queue(kMail, "卡号：A-1", "buyer@example.com", "T1");
  atFirstTry_ = [] {
    ArmFaultyVfs(
        {.op = FaultOp::Write, .nth = 1, .persistent = true, .kind = FaultKind::DiskFull});
  };
  armed_ = true;
  EXPECT_THROW(msgSend(), SqlError);  // every try of the done mark failed
  DisarmFaultyVfs();
  EXPECT_EQ(State(id), (RowState{3, 0}));
  EXPECT_TRUE(GetMsgQueueInstance().StoreKept());  // the end of the program
  EXPECT_EQ(State(id), (RowState{0, 0}));
  RestartAndPass();
  EXPECT_EQ(mail->Messages().size(), 1u);
  EXPECT_EQ(State(id), (RowState{0, 0}));
}

TEST_F(KeptDoneMarkTest, AStopUnderAnotherProgramsLockEndsAndTheMarkLandsOnceItIsGone) {
  const int32_t id = Queue(kMail, "卡号：A-1", "buyer@example.com", "T1");
  atFirstTry_ = [this] {
    holder_ = std::make_unique<RawDb>(kDbFile);
    ASSERT_EQ(holder_->Exec("BEGIN IMMEDIATE"), SQLITE_OK);
  };
  armed_ = true;
  DeamonEventMgr* runner = GetDeamonEventMgrInstace();
  runner->Add(std::make_shared<DeamonEvent>("deamonService", 3600, msgSend));
  runner->Run();
  {
    std::unique_lock hold(tries_lock_);
    ASSERT_TRUE(tried_.wait_for(hold, seconds(60), [this] { return doneTries_ > 0; }));
  }
  stopAllService();
  // Ended while the other program holds the lock, the mark's tries cut short (five without).
  ASSERT_TRUE(holder_);
  EXPECT_EQ(holder_->Exec("SELECT 1"), SQLITE_OK);
  {
    std::lock_guard hold(tries_lock_);
    EXPECT_LE(doneTries_, 2);
  }
  EXPECT_EQ(State(id), (RowState{3, 0}));
  EXPECT_EQ(mail->Messages().size(), 1u);

  holder_->Exec("ROLLBACK");
  holder_.reset();
  RawDb reader(kDbFile, 1000);
  const auto giveUp = std::chrono::steady_clock::now() + seconds(60);
  while (reader.Text("SELECT enable FROM msg_queue WHERE id = " + std::to_string(id)) != "0" &&
         std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(State(id), (RowState{0, 0})) << "the kept mark never landed";
  RestartAndPass();
  EXPECT_EQ(mail->Messages().size(), 1u);
  EXPECT_EQ(State(id), (RowState{0, 0}));
}

}  // namespace
