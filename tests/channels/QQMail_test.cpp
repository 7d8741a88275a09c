#include "channels/QQMail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basekit/Clock.h"
#include "basekit/Hosts.h"
#include "channels/TextCutter.h"
#include "tests/fakes/MailReader.h"
#include "tests/fakes/SmtpServer.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/TestCa.h"
#include "tests/fakes/VirtualClock.h"

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

// Errors print their text in failure messages.
void PrintTo(const Error& error, std::ostream* out) { *out << error.what(); }

namespace {
// One trusted CA per process: the network seam reads the extra CA file only once.
struct TrustedCa {
  TempDir folder;
  TestCa ca{folder.Path(), "trusted"};
  // The mail host as the second of two names, as a server for several hosts would have it.
  TestCa::ServerCert mailHost = ca.IssueServerCert({"mx.example.net", kMailSmtpHost});
  TrustedCa() { setenv("TIDEWELL_EXTRA_CA", ca.CaFile().c_str(), 1); }
};

TrustedCa& trusted() {
  static TrustedCa instance;
  return instance;
}

// A server that the mail host's name reaches; with the trusted certificate for that name
// unless the options bring their own.
std::unique_ptr<SmtpServer> startServer(SmtpServer::Options options = {}) {
  if (options.cert.empty()) {
    options.cert = trusted().mailHost.cert;
    options.key = trusted().mailHost.key;
  }
  auto server = std::make_unique<SmtpServer>(std::move(options));
  std::string route = kMailSmtpHost + "=" + std::to_string(server->Port());
  setenv("TIDEWELL_CONNECT_TO", route.c_str(), 1);
  return server;
}

// Default options with one change, spelled as a lambda.
template <class Change>
SmtpServer::Options with(Change change) {
  SmtpServer::Options options;
  change(options);
  return options;
}

Err sendPlain(const String& recipients, const String& subject = "Hello",
              const String& body = "Body") {
  return SendQQMail("seller", "s3cret", recipients, subject, body, false);
}

const std::string kPlainType = "Content-Type: text/plain; charset=UTF-8\r\n";
const std::string kHtmlType = "Content-Type: text/html; charset=UTF-8\r\n";

// Puts a clock in force for one scope.
class ClockInForce {
 public:
  explicit ClockInForce(Clock& clock) { SetCurrentClock(&clock); }
  ~ClockInForce() { SetCurrentClock(nullptr); }
};
}  // namespace

TEST(SendQQMail, SendsTheWholeExchangeOverTlsWithTheExactMessage) {
  auto server = startServer();
  const String subject = "【软件自动发货】请查收订单：12345的发货信息";
  const String body = "第一行\r\n.\r\n..两点\r\n最后一行";

  EXPECT_EQ(SendQQMail("seller", "s3cret", "a@example.com;b@example.org", subject, body, false),
            std::nullopt);

  EXPECT_THAT(server->Commands(),
              ElementsAre("EHLO localhost", "STARTTLS", "EHLO localhost", StartsWith("AUTH PLAIN "),
                          "MAIL FROM:<seller@qq.com> BODY=8BITMIME", "RCPT TO:<a@example.com>",
                          "RCPT TO:<b@example.org>", "DATA", "QUIT"));
  // Everything after the upgrade, the credentials included, went over TLS.
  EXPECT_THAT(server->EncryptedCommands(),
              ElementsAre("EHLO localhost", StartsWith("AUTH PLAIN "), StartsWith("MAIL FROM:"),
                          StartsWith("RCPT TO:"), StartsWith("RCPT TO:"), "DATA", "QUIT"));
  EXPECT_THAT(server->PlainCredentials(), ElementsAre(std::string("\0seller@qq.com\0s3cret", 21)));
  // The subject as encoded words of whole characters, each line within 76 characters, and the
  // body as the 8-bit text that the server said it takes. The CR LF at the end is the line end
  // that SMTP itself requires before the final ".".
  EXPECT_THAT(
      server->Messages(),
      ElementsAre("To: a@example.com, b@example.org\r\n"
                  "From: seller@qq.com<seller@qq.com>\r\n"
                  "Subject: =?UTF-8?B?44CQ6L2v5Lu26Ieq5Yqo5Y+R6LSn44CR6K+35p+l5pS26K6i5Y2V?=\r\n"
                  " =?UTF-8?B?77yaMTIzNDXnmoTlj5HotKfkv6Hmga8=?=\r\n"
                  "MIME-Version: 1.0\r\n" +
                  kPlainType + "Content-Transfer-Encoding: 8bit\r\n\r\n" + body + "\r\n"));
  const ReadMail read = ReadThroughMimeParser(server->Messages().at(0));
  EXPECT_EQ(read.subject, subject);
  EXPECT_THAT(read.to, ElementsAre("a@example.com", "b@example.org"));
  EXPECT_EQ(read.content, body + "\r\n");
}

TEST(SendQQMail, HtmlFlagChangesOnlyTheContentTypeLine) {
  auto server = startServer();
  ASSERT_EQ(SendQQMail("seller", "pw", "a@example.com", "S", "<b>x</b>\r\n", false), std::nullopt);
  ASSERT_EQ(SendQQMail("seller", "pw", "a@example.com", "S", "<b>x</b>\r\n", true), std::nullopt);

  auto messages = server->Messages();
  ASSERT_EQ(messages.size(), 2u);
  std::string plain = messages[0];
  size_t at = plain.find(kPlainType);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(messages[1], plain.replace(at, kPlainType.size(), kHtmlType));
}

TEST(SendQQMail, SubjectLineBreaksCannotAddHeaders) {
  struct Case {
    const char* subject;
    const char* read;
  } cases[] = {
      {"点卡\r\nBcc: thief@example.net\n\nx", "点卡 Bcc: thief@example.net x"},
      {"Card\r\nBcc: thief@example.net\n\nx", "Card Bcc: thief@example.net x"},
  };
  auto server = startServer();
  for (const Case& c : cases) ASSERT_EQ(sendPlain("a@example.com", c.subject), std::nullopt);
  const std::vector<std::string> messages = server->Messages();
  const std::vector<ReadMail> read = ReadThroughMimeParser(messages);
  ASSERT_EQ(read.size(), std::size(cases));
  for (size_t i = 0; i < read.size(); ++i) {
    SCOPED_TRACE(cases[i].read);
    EXPECT_THAT(messages[i], Not(HasSubstr("\nBcc")));
    EXPECT_EQ(read[i].subject, cases[i].read);
  }
}

TEST(SendQQMail, AddressesThatCouldBreakTheirLineAreRefusedBeforeConnecting) {
  const std::string longest = std::string(254 - 12, 'r') + "@example.com";
  struct Case {
    std::string account;
    std::string recipients;
    const char* error;
  } cases[] = {
      {"seller", "a@example.com\r\nRCPT TO:<b@example.org>", "must not contain"},
      {"seller", "a@example.com;b@example.org\n", "must not contain"},
      {"seller", "Name <a@example.com>", "must not contain"},
      {"seller", "a@example.com>", "must not contain"},
      {"sell\rer", "a@example.com", "must not contain"},
      {"seller>", "a@example.com", "must not contain"},
      // A comma would make two addresses of one in the To: line.
      {"seller", "a@example.com,b@example.org", "recipient: it must not contain"},
      {"sell,er", "a@example.com", "account: it must not contain"},
      // Longer than SMTP carries; also what keeps every address line within 998 bytes.
      {"seller", "a@example.com;x" + longest, "recipient: longer than the 254"},
      {std::string(254 - 6, 's'), "a@example.com", "account: longer than the 254"},
      // Without SMTP's UTF-8 extension an address is ASCII: an 8-bit one would put 8-bit
      // bytes in the commands and the 7-bit header lines, which a server refuses or mangles.
      {"seller", "买家@example.com", "recipient: it must hold ASCII characters only"},
      {"seller", "a@example.com;b@例子.cn", "recipient: it must hold ASCII characters only"},
      {"seller", "a@example.com;b\xff@example.org", "recipient: it must hold ASCII"},
      {"卖家", "a@example.com", "account: it must hold ASCII characters only"},
  };
  auto server = startServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account + " " + c.recipients);
    auto error = SendQQMail(c.account, "pw", c.recipients, "S", "B", false);
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(error->what(), HasSubstr(c.error));
  }
  EXPECT_THAT(server->Commands(), IsEmpty());
  // The longest address that SMTP carries goes out.
  ASSERT_EQ(SendQQMail(std::string(254 - 7, 's'), "pw", longest, "S", "B", false), std::nullopt);
  EXPECT_THAT(server->Commands(), Contains("RCPT TO:<" + longest + ">"));
}

// A NUL would cut the text short in the SMTP client or a server on the way, or reach the buyer.
TEST(SendQQMail, ANulInAnyTextIsRefusedBeforeConnecting) {
  const std::string nul(1, '\0');
  struct Case {
    std::string account, password, recipients, subject, body;
    const char* error;
  } cases[] = {
      {"sel" + nul + "ler", "pw", "a@example.com", "S", "B", "mail account"},
      {"seller", "p" + nul + "w", "a@example.com", "S", "B", "mail password"},
      {"seller", "pw", "a@example.com" + nul + ";b@example.org", "S", "B", "mail recipients"},
      {"seller", "pw", "a@example.com", "点卡" + nul + "Bcc: x@example.net", "B", "mail subject"},
      {"seller", "pw", "a@example.com", nul, "B", "mail subject"},
      {"seller", "pw", "a@example.com", "S", "卡：A-1" + nul + " 密：p1", "mail text"},
      {"seller", "pw", "a@example.com", "S", "ascii body" + nul, "mail text"},
  };
  auto server = startServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto error = SendQQMail(c.account, c.password, c.recipients, c.subject, c.body, false);
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(error->what(), HasSubstr(std::string(c.error) + ": it must not contain a NUL"));
    EXPECT_THAT(error->what(), HasSubstr("nothing was sent"));
  }
  EXPECT_THAT(server->Commands(), IsEmpty());
}

TEST(SendQQMail, NoCredentialsLeaveWithoutAVerifiedTlsUpgrade) {
  TempDir folder;
  TestCa stranger(folder.Path(), "stranger");
  TestCa::ServerCert unknownCa = stranger.IssueServerCert(kMailSmtpHost);
  TestCa::ServerCert otherHost = trusted().ca.IssueServerCert("mail.example.net");
  struct Case {
    const char* name;
    SmtpServer::Options options;
    const char* errorPart;
  } cases[] = {
      {"no STARTTLS offered", with([](auto& o) { o.offerStartTls = false; }), "STARTTLS"},
      {"certificate of an unknown CA", with([&](auto& o) {
         o.cert = unknownCa.cert;
         o.key = unknownCa.key;
       }),
       "certificate"},
      {"certificate for another host", with([&](auto& o) {
         o.cert = otherHost.cert;
         o.key = otherHost.key;
       }),
       "certificate"},
      {"EHLO refused", with([](auto& o) { o.refuseEhlo = true; }), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = startServer(c.options);
    auto error = sendPlain("a@example.com");
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(error->what(), HasSubstr(c.errorPart));
    EXPECT_THAT(server->Commands(), Not(Contains(StartsWith("AUTH"))));
    EXPECT_THAT(server->Commands(), Not(Contains(StartsWith("MAIL"))));
    EXPECT_THAT(server->PlainCredentials(), IsEmpty());
  }
}

TEST(SendQQMail, FirstRefusedRecipientEndsTheExchangeBeforeData) {
  struct Case {
    const char* recipients;
    std::set<std::string> refused;
    std::vector<std::string> rcptLines;
  } cases[] = {
      {"a@example.com;b@example.org",
       {"b@example.org"},
       {"RCPT TO:<a@example.com>", "RCPT TO:<b@example.org>"}},
      {"a@example.com;b@example.org", {"a@example.com"}, {"RCPT TO:<a@example.com>"}},
      // An empty recipient text is one empty recipient, which the server refuses.
      {"", {}, {"RCPT TO:<>"}},
      // Pieces are not trimmed: a trailing ";" adds an empty recipient.
      {"a@example.com;", {}, {"RCPT TO:<a@example.com>", "RCPT TO:<>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipients);
    auto server = startServer(with([&](auto& o) { o.refusedRecipients = c.refused; }));
    auto error = sendPlain(c.recipients);
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(error->what(), HasSubstr("550"));
    std::vector<std::string> rcpt;
    for (const std::string& line : server->Commands()) {
      if (line.rfind("RCPT", 0) == 0) rcpt.push_back(line);
    }
    EXPECT_EQ(rcpt, c.rcptLines);
    EXPECT_THAT(server->Commands(), Not(Contains("DATA")));
    EXPECT_THAT(server->Messages(), IsEmpty());
  }
}

TEST(SendQQMail, SilentServerFailsOnceTheExchangeLimitHasPassed) {
  auto server = startServer(with([](auto& o) { o.silent = true; }));
  VirtualClock clock;
  ClockInForce inForce(clock);
  // An hour of virtual time passes while the server keeps the connection silent.
  std::thread waiter([&] {
    if (server->WaitForConnections(1, std::chrono::seconds(30)))
      clock.Advance(std::chrono::hours(1));
  });
  auto error = sendPlain("a@example.com");
  waiter.join();
  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(error->what(), HasSubstr("did not finish the exchange within 120 seconds"));
  EXPECT_TRUE(server->WaitForConnections(1, std::chrono::seconds(0)));
  EXPECT_THAT(server->Commands(), IsEmpty());
}

// The server's side of each step: replies in single bytes, replies of several lines, a
// temporary or final refusal at every step, a hang-up before the message's answer, a reply
// larger than any server sends. Only a message whose end the server acknowledged is sent.
TEST(SendQQMail, EachStepsReplyDecidesAndOnlyAnAcknowledgedMessageIsSent) {
  const std::string huge = "250 " + std::string(1 << 20, 'x') + "\r\n";
  struct Case {
    const char* name;
    std::function<void(SmtpServer::Options&)> change;
    const char* error;  // nullptr: sent
  } cases[] = {
      {"a byte at a time", [](auto& o) { o.trickle = true; }, nullptr},
      {"several lines", [](auto& o) { o.replies["MAIL"] = "250-one\r\n250-two\r\n250 ok\r\n"; },
       nullptr},
      {"MAIL 451", [](auto& o) { o.replies["MAIL"] = "451 4.3.0 later\r\n"; }, "451"},
      {"MAIL 550 of several lines",
       [](auto& o) { o.replies["MAIL"] = "550-no\r\n550 5.7.1 never\r\n"; }, "550"},
      {"RCPT 452", [](auto& o) { o.replies["RCPT"] = "452 4.2.2 full\r\n"; }, "452"},
      {"DATA 554", [](auto& o) { o.replies["DATA"] = "554 5.0.0 no\r\n"; }, "554"},
      {"final dot 451", [](auto& o) { o.replies["."] = "451 4.3.0 later\r\n"; }, "451"},
      {"final dot 552", [](auto& o) { o.replies["."] = "552 5.3.4 too big\r\n"; }, "552"},
      {"hang-up after the final dot", [](auto& o) { o.hangUpAt = "."; }, "closed"},
      {"a reply of a mebibyte", [&](auto& o) { o.replies["MAIL"] = huge; }, "reply"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = startServer(with(c.change));
    const Err error = sendPlain("a@example.com");
    if (!c.error) {
      EXPECT_EQ(error, std::nullopt);
      EXPECT_EQ(server->Messages().size(), 1u);
      continue;
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(error->what(), HasSubstr(c.error));
  }
}

// A server that takes the message's data and then says nothing: the reply limit ends it.
TEST(SendQQMail, SilenceAfterTheFinalDotEndsAtTheReplyLimit) {
  auto server = startServer(with([](auto& o) { o.silentAt = "."; }));
  VirtualClock clock;
  ClockInForce inForce(clock);
  std::thread waiter([&] {
    for (int i = 0; i < 3000 && server->Messages().empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    clock.Advance(std::chrono::hours(1));
  });
  const Err error = sendPlain("a@example.com");
  waiter.join();
  ASSERT_TRUE(error.has_value());
  EXPECT_THAT(error->what(), HasSubstr("in time"));
}

// The server's offer of 8BITMIME counts in any case and on any line of its EHLO reply.
TEST(SendQQMail, AnEightBitBodyGoesAsEightBitWhereverTheOfferStands) {
  struct Case {
    const char* name;
    std::function<void(SmtpServer::Options&)> change;
    bool eightBit;
  } cases[] = {
      {"on the last line", [](auto&) {}, true},
      {"in lower case before other keywords", [](auto& o) { o.lowerCaseOffer = true; }, true},
      {"not offered", [](auto& o) { o.offer8BitMime = false; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = startServer(with(c.change));
    ASSERT_EQ(sendPlain("a@example.com", "S", "卡：A-1\r\n"), std::nullopt);
    EXPECT_THAT(server->EncryptedCommands(),
                Contains(c.eightBit ? "MAIL FROM:<seller@qq.com> BODY=8BITMIME"
                                    : "MAIL FROM:<seller@qq.com>"));
    ASSERT_EQ(server->Messages().size(), 1u);
    EXPECT_THAT(server->Messages()[0],
                HasSubstr(c.eightBit ? "Content-Transfer-Encoding: 8bit\r\n\r\n卡：A-1\r\n"
                                     : "Content-Transfer-Encoding: base64\r\n"));
  }
}

// Line ends in the body that are not CR LF: each goes out as CR LF, so a "." after one is
// doubled like any other at a line's start, and the server (which, like many, takes a bare LF
// for a line end) neither drops the dot nor ends the data early and reads the rest as
// commands.
TEST(SendQQMail, BareLineEndsInTheBodyGoOutAsCrLfAndTheirDotsAreDoubled) {
  auto server = startServer();
  ASSERT_EQ(sendPlain("a@example.com", "S", "卡一\n.卡二\r.卡三\n.\r\nRSET\r\n最后"), std::nullopt);
  EXPECT_THAT(server->Commands(), Not(Contains("RSET")));
  ASSERT_EQ(server->Messages().size(), 1u);
  EXPECT_THAT(server->Messages()[0],
              HasSubstr("\r\n\r\n卡一\r\n.卡二\r\n.卡三\r\n.\r\nRSET\r\n最后\r\n"));
}

namespace {
// The text repeated to exactly that many bytes: cut after its last whole character within
// them and filled up with "-".
std::string bytesOf(const std::string& text, size_t size) {
  String out;
  while (out.size() < size) out += text;
  out = CutText(out, size)[0];
  return out + std::string(size - out.size(), '-');
}

std::vector<std::string> linesOf(const std::string& message) {
  std::vector<std::string> lines;
  for (size_t start = 0; start < message.size();) {
    size_t end = message.find("\r\n", start);
    if (end == std::string::npos) end = message.size();
    lines.push_back(message.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The header lines: those before the first empty one.
std::vector<std::string> headerLinesOf(const std::string& message) {
  std::vector<std::string> lines = linesOf(message);
  lines.erase(std::find(lines.begin(), lines.end(), ""), lines.end());
  return lines;
}

// The lines of one header: its first and the folded ones after it.
std::vector<std::string> headerOf(const std::string& message, const std::string& name) {
  std::vector<std::string> lines;
  for (const std::string& line : headerLinesOf(message)) {
    if (line.rfind(name + ": ", 0) == 0 || (!lines.empty() && line[0] == ' ')) {
      lines.push_back(line);
    } else if (!lines.empty()) {
      break;
    }
  }
  return lines;
}

bool isSevenBit(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}
}  // namespace

// Every mail goes out in a form that the server takes and that any server after it carries:
// RFC 5322 allows a line at most 998 bytes (the next server folds a longer one, inside a card
// code or a character), and a server that did not offer 8BITMIME takes 7-bit data only, header
// lines included. A standard parser reads each back to exactly the subject and text composed;
// a mail of ASCII text within the limits keeps the plain layout.
TEST(SendQQMail, EveryMailArrivesWholeInAFormTheServerTakes) {
  const std::string orderSubject = "【软件自动发货】请查收订单：12345的发货信息";
  // 23 cards of 16-character codes in the default card template, one after another.
  std::string cards;
  for (int i = 0; i < 23; ++i) {
    const std::string n = std::to_string(1000 + i);
    cards += "卡：ABCD-EFGH-IJ" + n + " 密：9876-5432-10" + n;
  }
  const std::string header = "【点卡】的发货信息：";
  const std::string longNotice = bytesOf("订单12345发货失败，原因：库存不足；", 1463);
  struct Case {
    const char* name;
    std::string subject;
    std::string body;
    bool html;
    // The transfer encoding with and without 8BITMIME offered; "" for the plain layout.
    const char* offered;
    const char* notOffered;
  } cases[] = {
      {"an order mail", orderSubject, header + "\r\n卡：A-1 密：p1\r\n", false, "8bit", "base64"},
      {"the same in HTML", orderSubject, header + "<br>卡：A-1 密：p1<br>\r\n", true, "8bit",
       "base64"},
      {"a Chinese subject over an ASCII text", orderSubject, "Card: A-1\r\n", false, "7bit",
       "7bit"},
      {"an ASCII subject over a Chinese text", "Order 12345", "卡：A-1\r\n", false, "8bit",
       "base64"},
      {"an ASCII mail", "Order 12345", "Card: A-1\r\nPassword: p1\r\n", false, "", ""},
      {"23 cards on one line", orderSubject, header + "\r\n" + cards + "\r\n", false, "base64",
       "base64"},
      {"23 cards on one line in HTML", orderSubject, header + "<br>" + cards + "\r\n", true,
       "base64", "base64"},
      {"a 1,241-byte Chinese fixed text", orderSubject,
       header + bytesOf("请在游戏内兑换，", 1241 - header.size()) + "\r\n", false, "base64",
       "base64"},
      {"a notice of 1,463 bytes as subject and text", longNotice, longNotice + "\r\n", false,
       "base64", "base64"},
      {"a line of exactly 998 bytes", orderSubject, "x\r\n" + bytesOf("卡密", 998) + "\r\nz\r\n",
       false, "8bit", "base64"},
      {"a line of 999 bytes", orderSubject, "x\r\n" + bytesOf("卡密", 999) + "\r\nz\r\n", false,
       "base64", "base64"},
      {"an ASCII line of exactly 998 bytes", "S", "x\r\n" + bytesOf("ab", 998) + "\r\nz\r\n", false,
       "", ""},
      {"an ASCII line of 999 bytes", "S", "x\r\n" + bytesOf("ab", 999) + "\r\nz\r\n", false,
       "base64", "base64"},
      {"a line of 999 bytes ended by a bare LF", orderSubject, bytesOf("a", 999) + "\n", false,
       "base64", "base64"},
      {"an ASCII subject line of exactly 998 bytes", bytesOf("notice ", 998 - 9), "short\r\n",
       false, "", ""},
      {"an ASCII subject line of 999 bytes", bytesOf("notice ", 999 - 9), "short\r\n", false,
       "7bit", "7bit"},
      {"an ASCII subject that reads like an encoded word", "=?UTF-8?B?5Y2h?=", "short\r\n", false,
       "7bit", "7bit"},
  };
  struct Sent {
    const Case& c;
    bool offered;
    std::string message;
  };
  std::vector<Sent> sent;
  for (const bool offered : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (offered ? ", 8BITMIME offered" : ", not offered"));
      auto server = startServer(with([&](auto& o) { o.offer8BitMime = offered; }));
      ASSERT_EQ(SendQQMail("seller", "pw", "a@example.com", c.subject, c.body, c.html),
                std::nullopt);
      EXPECT_THAT(server->EncryptedCommands(),
                  Contains(offered ? "MAIL FROM:<seller@qq.com> BODY=8BITMIME"
                                   : "MAIL FROM:<seller@qq.com>"));
      ASSERT_EQ(server->Messages().size(), 1u);
      sent.push_back({c, offered, server->Messages()[0]});
    }
  }
  std::vector<std::string> messages;
  for (const Sent& mail : sent) messages.push_back(mail.message);
  const std::vector<ReadMail> read = ReadThroughMimeParser(messages);
  ASSERT_EQ(read.size(), sent.size());

  const std::regex encodedWord(R"(=\?[^?]*\?[BbQq]\?[^?]*\?=)");
  for (size_t i = 0; i < sent.size(); ++i) {
    const Case& c = sent[i].c;
    const std::string& message = sent[i].message;
    SCOPED_TRACE(std::string(c.name) + (sent[i].offered ? ", 8BITMIME offered" : ", not offered"));
    const std::string body = String(c.body).MatchReplace(R"(\r?\n)", "\r\n");

    for (const std::string& line : linesOf(message)) EXPECT_LE(line.size(), 998u);
    if (!sent[i].offered) {
      EXPECT_TRUE(isSevenBit(message)) << message;
    }
    EXPECT_EQ(read[i].subject, c.subject);
    EXPECT_THAT(read[i].to, ElementsAre("a@example.com"));
    EXPECT_EQ(read[i].content, body);

    const std::string type = c.html ? kHtmlType : kPlainType;
    const std::string head = "To: a@example.com\r\nFrom: seller@qq.com<seller@qq.com>\r\n";
    const std::string encoding = sent[i].offered ? c.offered : c.notOffered;
    if (encoding.empty()) {
      EXPECT_EQ(message, head + "Subject: " + c.subject + "\r\n" + type + "\r\n" + body);
      continue;
    }
    EXPECT_THAT(message, StartsWith(head + "Subject: "));
    EXPECT_THAT(message, HasSubstr("\r\nMIME-Version: 1.0\r\n" + type +
                                   "Content-Transfer-Encoding: " + encoding + "\r\n\r\n"));
    // An encoded subject keeps every header line within RFC 2047's 76 characters.
    if (!isSevenBit(c.subject) || c.subject.size() > 998 - 9 || c.subject[0] == '=') {
      EXPECT_THAT(message, StartsWith(head + "Subject: =?UTF-8?B?"));
      for (const std::string& line : headerLinesOf(message)) EXPECT_LE(line.size(), 76u) << line;
    }
    for (auto word = std::sregex_iterator(message.begin(), message.end(), encodedWord);
         word != std::sregex_iterator(); ++word) {
      EXPECT_LE(word->length(), 75) << word->str();
    }
    if (encoding != "base64") {
      EXPECT_THAT(message, EndsWith("\r\n\r\n" + body));
      continue;
    }
    // Base64 lines of 76.
    const std::vector<std::string> lines = linesOf(message);
    auto blank = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(blank, lines.end());
    for (auto line = blank + 1; line + 1 < lines.end(); ++line) EXPECT_EQ(line->size(), 76u);
  }
}

// Wherever the subject's bytes would cut a character of one to four bytes, the encoded word
// ends before it (the reader fails on a word that does not decode on its own); the words are
// filled to within a character of their line's room.
TEST(SendQQMail, LongSubjectsGoAsEncodedWordsOfWholeCharacters) {
  auto server = startServer();
  std::vector<std::string> subjects;
  for (const char* character : {"é", "中", "😀", "a中😀é"}) {
    for (size_t lead = 0; lead < 4; ++lead) {
      subjects.push_back(std::string(lead, 'a') + bytesOf(character, 300));
    }
  }
  for (const std::string& subject : subjects) {
    ASSERT_EQ(sendPlain("a@example.com", subject), std::nullopt);
  }
  const std::vector<std::string> messages = server->Messages();
  const std::vector<ReadMail> read = ReadThroughMimeParser(messages);
  ASSERT_EQ(read.size(), subjects.size());
  for (size_t m = 0; m < subjects.size(); ++m) {
    SCOPED_TRACE(subjects[m]);
    EXPECT_EQ(read[m].subject, subjects[m]);
    const std::vector<std::string> lines = headerOf(messages[m], "Subject");
    ASSERT_GT(lines.size(), 4u);
    EXPECT_THAT(lines[0], StartsWith("Subject: =?UTF-8?B?"));
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LE(lines[i].size(), 76u) << lines[i];
      // A word's base64 is 4 characters short of its room for each 3 bytes left unused.
      if (i + 1 < lines.size()) {
        EXPECT_GE(lines[i].size(), 69u) << lines[i];
      }
    }
  }
}

// Each address is whole on a line of the To: header, with commas between them, so that no
// server cuts one in two and a parser sees every one of them.
TEST(SendQQMail, ManyRecipientsGoOnFoldedLinesOfWholeAddresses) {
  std::vector<std::string> eighty;
  for (int i = 0; i < 80; ++i)
    eighty.push_back("buyer" + std::to_string(1000 + i) + "@example.com");
  const std::string longest = std::string(254 - 12, 'r') + "@example.com";
  const std::vector<std::string> cases[] = {
      eighty,
      {"a@example.com", "b@example.org"},
      {"a@example.com", longest, "b@example.org", longest},
  };
  std::vector<std::string> messages;
  for (const std::vector<std::string>& addresses : cases) {
    SCOPED_TRACE(addresses.size());
    auto server = startServer(with([](auto& o) { o.offer8BitMime = false; }));
    String recipients;
    for (const std::string& address : addresses) {
      recipients += (recipients.empty() ? "" : ";") + address;
    }
    ASSERT_EQ(sendPlain(recipients, "订单12345"), std::nullopt);
    std::vector<std::string> rcpt;
    for (const std::string& address : addresses) rcpt.push_back("RCPT TO:<" + address + ">");
    std::vector<std::string> sent;
    for (const std::string& line : server->Commands()) {
      if (line.rfind("RCPT", 0) == 0) sent.push_back(line);
    }
    EXPECT_EQ(sent, rcpt);
    ASSERT_EQ(server->Messages().size(), 1u);
    const std::string message = server->Messages()[0];
    messages.push_back(message);

    // Line by line, the addresses in their order, each whole.
    std::vector<std::string> seen;
    for (const std::string& line : headerOf(message, "To")) {
      String text = line.substr(line[0] == ' ' ? 1 : 4);
      if (!text.empty() && text.back() == ',') text.pop_back();
      const StringArray onLine = text.Explode(", ");
      // Only an address too long for a line of 76 stands on a longer one, alone.
      if (onLine.size() > 1) {
        EXPECT_LE(line.size(), 76u) << line;
      }
      EXPECT_LE(line.size(), 998u);
      seen.insert(seen.end(), onLine.begin(), onLine.end());
    }
    EXPECT_EQ(seen, addresses);
  }
  const std::vector<ReadMail> read = ReadThroughMimeParser(messages);
  ASSERT_EQ(read.size(), std::size(cases));
  for (size_t i = 0; i < read.size(); ++i) EXPECT_THAT(read[i].to, ElementsAreArray(cases[i]));
}
