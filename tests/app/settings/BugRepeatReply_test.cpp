// The bug report's post against the loopback publisher: the form sent and the reply table
// (SUCCESS 1, "1", true, 0 with and without MSG, no JSON, a transport error).
#include "app/settings/BugRepeatReply.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "basekit/Hosts.h"
#include "service/MyHttp.h"
#include "tests/fakes/FakeHttpServer.h"

namespace {

// Expected box text whenever the reply is not a success and brings no usable MSG, or the post
// fails on the wire; it ends with kPublisherContactEmail.
const std::string kFailureText =
    "提交失败！\n\n请重新尝试提交。若多次失败，请通过E-mail提交。\nE-mail: " +
    kPublisherContactEmail;

// Each test gets a fresh MyHttp installed as mainHttp and the fake publisher routed in, so
// SubmitBugRepeat posts to the loopback server.
class BugRepeatReplyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    http = NewMyHttp();
    mainHttp = http.get();
    publisher.RoutePublisher();
  }
  void TearDown() override {
    // mainHttp is cleared before http is destroyed, so it never points at a freed MyHttp.
    mainHttp = nullptr;
    http.reset();
  }

  FakeHttpsServer publisher;
  std::unique_ptr<MyHttp> http;
};

// The '&' and tags in the report reach the server unchanged once the form is decoded, after the
// fixed tag prefix.
TEST_F(BugRepeatReplyTest, PostsTheTaggedTextAsUtf8Form) {
  publisher.On("/", FakeReply::Raw(R"({"SUCCESS":1})", "application/json"));
  EXPECT_EQ(SubmitBugRepeat("界面 & <b>错位</b>"), (BugRepeatOutcome{"提示", "操作完成！"}));
  ASSERT_EQ(publisher.Requests().size(), 1u);
  const FakeRequest request = publisher.Requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.host, kPublisherHost);
  EXPECT_EQ(request.query, "m=Repeat&a=bug");
  EXPECT_EQ(request.FormValue("msg"), "【墨鹬自动发货助手2014 BUG或建议提交】界面 & <b>错位</b>");
}

// Identical reports are not merged: each submit makes its own post.
TEST_F(BugRepeatReplyTest, TwoSubmitsPostTwice) {
  publisher.On("/", FakeReply::Raw(R"({"SUCCESS":1})"));
  SubmitBugRepeat("x");
  SubmitBugRepeat("x");
  EXPECT_EQ(publisher.Count("/"), 2);
}

// A redirect of the report off the publisher's hosts: refused, so the seller sees the
// failure and nothing reaches the other host.
TEST_F(BugRepeatReplyTest, ARedirectOffThePublishersHostsIsAFailureAndTakesNothingThere) {
  // The server answers for the publisher's hosts and one foreign host, so a followed redirect
  // would show up as a recorded request to the foreign "/take".
  std::vector<std::string> hosts = kPublisherHosts;
  hosts.push_back(kForeignHost);
  FakeHttpsServer server(hosts);  // in place of the fixture's, with the host elsewhere too
  server.Route(hosts);
  server.OnHost(kForeignHost, "/take", FakeReply::Raw(R"({"SUCCESS":1})", "application/json"));
  // 307 and 308 both keep the method and body on redirect; each must still end in the failure box.
  for (int status : {307, 308}) {
    server.OnHost(kPublisherHost, "/",
                  FakeReply::Redirect(status, kHttps + kForeignHost + "/take"));
    EXPECT_EQ(SubmitBugRepeat("x"), (BugRepeatOutcome{"警告", kFailureText})) << status;
  }
  // Count("/") of 2 means one post per status reached the publisher, and no request at all reached
  // the foreign host.
  for (const FakeRequest& request : server.Requests()) EXPECT_NE(request.host, kForeignHost);
  EXPECT_EQ(server.Count("/"), 2);
}

// name becomes the test's name suffix, body is the raw reply, shown is the expected box title and
// text.
struct ReplyCase {
  const char* name;
  std::string body;
  BugRepeatOutcome shown;
};

class BugRepeatReplyTableTest : public BugRepeatReplyTest,
                                public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(BugRepeatReplyTableTest, ShowsTheBoxTheReplyCallsFor) {
  publisher.On("/", FakeReply::Raw(GetParam().body));
  EXPECT_EQ(SubmitBugRepeat("report"), GetParam().shown);
}

// Only SUCCESS 1 or "1" counts as success; otherwise a non-empty text MSG replaces the failure
// text, even with SUCCESS absent, and a numeric or empty MSG, non-object JSON, non-JSON or an
// empty body fall back to kFailureText.
const ReplyCase kReplies[] = {
    {"SuccessOne", R"({"SUCCESS":1})", {"提示", "操作完成！"}},
    {"SuccessTextOne", R"({"SUCCESS":"1"})", {"提示", "操作完成！"}},
    {"SuccessTrueIsZero", R"({"SUCCESS":true})", {"警告", kFailureText}},
    {"SuccessTrueWithMsg", R"({"SUCCESS":true,"MSG":"请稍后"})", {"警告", "请稍后"}},
    {"SuccessTwoIsNoSuccess", R"({"SUCCESS":2})", {"警告", kFailureText}},
    {"ZeroWithMsg", R"({"SUCCESS":0,"MSG":"内容太短"})", {"警告", "内容太短"}},
    {"HtmlInMsgKeptLiterally", R"({"SUCCESS":0,"MSG":"<b>拒绝</b>&amp;"})",
     {"警告", "<b>拒绝</b>&amp;"}},
    {"ZeroWithoutMsg", R"({"SUCCESS":0})", {"警告", kFailureText}},
    {"ZeroWithEmptyMsg", R"({"SUCCESS":0,"MSG":""})", {"警告", kFailureText}},
    {"MsgNotAText", R"({"SUCCESS":0,"MSG":5})", {"警告", kFailureText}},
    {"NoSuccessAtAll", R"({"MSG":"维护中"})", {"警告", "维护中"}},
    {"NotJson", "<html>502 Bad Gateway</html>", {"警告", kFailureText}},
    {"JsonButNoObject", "[1]", {"警告", kFailureText}},
    {"EmptyBody", "", {"警告", kFailureText}},
};

// gtest parameter names must be identifiers, which is why the name fields have no spaces.
INSTANTIATE_TEST_SUITE_P(Table, BugRepeatReplyTableTest, ::testing::ValuesIn(kReplies),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BugRepeatReplyTest, TransportErrorShowsTheFailureBox) {
  // The reply breaks off after 5 bytes, so the client gets a transport error rather than a
  // readable body.
  publisher.On("/", FakeReply::Raw(R"({"SUCCESS":1,"pad":"..............."})").CutAfter(5));
  EXPECT_EQ(SubmitBugRepeat("report"), (BugRepeatOutcome{"警告", kFailureText}));
}

// ReadBugRepeatReply takes the transport result and the body apart; an error yields the failure
// box even beside a success body.
TEST(BugRepeatReply, TransportErrorWinsOverAnyBody) {
  EXPECT_EQ(ReadBugRepeatReply(Error("timeout"), R"({"SUCCESS":1})"),
            (BugRepeatOutcome{"警告", kFailureText}));
}

}  // namespace
