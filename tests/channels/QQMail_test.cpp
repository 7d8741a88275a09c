#include "channels/QQMail.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "basekit/Clock.h"
#include "basekit/File.h"
#include "basekit/Hosts.h"
#include "channels/TextCutter.h"
#include "tests/fakes/SmtpServer.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/TestCa.h"
#include "tests/fakes/VirtualClock.h"

using ::testing::Contains;
using ::testing::ElementsAre;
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
  // The CR LF at the end is the line end that SMTP itself requires before the final ".".
  EXPECT_THAT(server->Messages(),
              ElementsAre("To: a@example.com;b@example.org\r\n"
                          "From: seller@qq.com<seller@qq.com>\r\n"
                          "Subject: " +
                          subject + "\r\n" + kPlainType + "\r\n" + body + "\r\n"));
}

TEST(SendQQMail, DeclaresTheEightBitBodyOnlyWhereTheServerOffersIt) {
  struct Case {
    bool offered;
    const char* mailFrom;
  } cases[] = {{true, "MAIL FROM:<seller@qq.com> BODY=8BITMIME"},
               {false, "MAIL FROM:<seller@qq.com>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    auto server = startServer(with([&](auto& o) { o.offer8BitMime = c.offered; }));
    ASSERT_EQ(sendPlain("a@example.com", "点卡", "卡密：甲乙丙"), std::nullopt);
    EXPECT_THAT(server->EncryptedCommands(), Contains(c.mailFrom));
    ASSERT_EQ(server->Messages().size(), 1u);
    EXPECT_THAT(server->Messages()[0], HasSubstr("\r\n\r\n卡密：甲乙丙\r\n"));
  }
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
  auto server = startServer();
  ASSERT_EQ(sendPlain("a@example.com", "点卡\r\nBcc: thief@example.net\n\nx"), std::nullopt);
  ASSERT_EQ(server->Messages().size(), 1u);
  EXPECT_THAT(server->Messages()[0], HasSubstr("\r\nSubject: 点卡 Bcc: thief@example.net x\r\n"));
}

TEST(SendQQMail, AddressesThatCouldBreakTheirLineAreRefusedBeforeConnecting) {
  struct Case {
    const char* account;
    const char* recipients;
  } cases[] = {
      {"seller", "a@example.com\r\nRCPT TO:<b@example.org>"},
      {"seller", "a@example.com;b@example.org\n"},
      {"seller", "Name <a@example.com>"},
      {"seller", "a@example.com>"},
      {"sell\rer", "a@example.com"},
      {"seller>", "a@example.com"},
  };
  auto server = startServer();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recipients);
    auto error = SendQQMail(c.account, "pw", c.recipients, "S", "B", false);
    ASSERT_TRUE(error.has_value());
    EXPECT_THAT(error->what(), HasSubstr("must not contain"));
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

// The recorded mail as Python's standard MIME parser reads it: the subject and the text.
struct ReadMail {
  std::string subject;
  std::string content;
};

ReadMail readThroughMimeParser(const std::string& message) {
  TempDir folder;
  const std::string file = (folder.Path() / "mail.eml").string();
  EXPECT_EQ(FilePutContents(file, message), "");
  std::string output;
  FILE* pipe = popen(("python3 '" MAIL_READER "' '" + file + "'").c_str(), "r");
  EXPECT_NE(pipe, nullptr);
  if (!pipe) return {};
  char buffer[4096];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  EXPECT_EQ(pclose(pipe), 0) << output;
  const size_t nul = output.find('\0');
  if (nul == std::string::npos) return {};
  return {output.substr(0, nul), output.substr(nul + 1)};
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
}  // namespace

// RFC 5322 allows a line at most 998 bytes: the next server folds a longer one, inside a card
// code or a character. Such a mail goes out in MIME encodings that a standard parser reads back
// to exactly the text and subject composed; every other mail keeps the plain layout.
TEST(SendQQMail, MailsWithLinesPastTheLimitArriveWholeThroughMimeEncodings) {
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
    bool encoded;
  } cases[] = {
      {"23 cards on one line", orderSubject, header + "\r\n" + cards + "\r\n", false, true},
      {"the same in HTML", orderSubject, header + "<br>" + cards + "\r\n", true, true},
      {"a 1,241-byte Chinese fixed text", orderSubject,
       header + bytesOf("请在游戏内兑换，", 1241 - header.size()) + "\r\n", false, true},
      {"a notice of 1,463 bytes as subject and text", longNotice, longNotice + "\r\n", false, true},
      {"a line of exactly 998 bytes", orderSubject, "x\r\n" + bytesOf("卡密", 998) + "\r\nz\r\n",
       false, false},
      {"a line of 999 bytes", orderSubject, "x\r\n" + bytesOf("卡密", 999) + "\r\nz\r\n", false,
       true},
      {"a line of 999 bytes ended by a bare LF", orderSubject, bytesOf("a", 999) + "\n", false,
       true},
      {"a subject line of exactly 998 bytes", bytesOf("通知", 998 - 9), "short\r\n", false, false},
      {"a subject line of 999 bytes", bytesOf("通知", 999 - 9), "short\r\n", false, true},
  };
  const std::regex encodedWord(R"(=\?[^?]*\?[BbQq]\?[^?]*\?=)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = startServer();
    ASSERT_EQ(SendQQMail("seller", "pw", "a@example.com", c.subject, c.body, c.html), std::nullopt);
    ASSERT_EQ(server->Messages().size(), 1u);
    const std::string message = server->Messages()[0];
    const std::string body = String(c.body).MatchReplace(R"(\r?\n)", "\r\n");

    for (const std::string& line : linesOf(message)) EXPECT_LE(line.size(), 998u);
    const ReadMail read = readThroughMimeParser(message);
    EXPECT_EQ(read.subject, c.subject);
    EXPECT_EQ(read.content, body);

    const std::string type = c.html ? kHtmlType : kPlainType;
    const std::string head = "To: a@example.com\r\nFrom: seller@qq.com<seller@qq.com>\r\n";
    if (!c.encoded) {
      EXPECT_EQ(message, head + "Subject: " + c.subject + "\r\n" + type + "\r\n" + body);
      continue;
    }
    EXPECT_THAT(message, StartsWith(head + "Subject: "));
    EXPECT_THAT(message, HasSubstr("\r\nMIME-Version: 1.0\r\n" + type +
                                   "Content-Transfer-Encoding: base64\r\n\r\n"));
    // Within the 78 characters that a line should keep to; base64 lines of 76.
    const std::vector<std::string> lines = linesOf(message);
    for (const std::string& line : lines) EXPECT_LE(line.size(), 78u) << line;
    auto blank = std::find(lines.begin(), lines.end(), "");
    ASSERT_NE(blank, lines.end());
    for (auto line = blank + 1; line + 1 < lines.end(); ++line) EXPECT_EQ(line->size(), 76u);
    for (auto word = std::sregex_iterator(message.begin(), message.end(), encodedWord);
         word != std::sregex_iterator(); ++word) {
      EXPECT_LE(word->length(), 75) << word->str();
    }
  }
}
