// The web delivery's post against the loopback publisher, with a host elsewhere that a
// redirect could aim at: the text goes to the publisher's hosts only.
#include "service/WebDelivery.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "basekit/Hosts.h"
#include "service/MyHttp.h"
#include "tests/fakes/FakeHttpServer.h"

namespace {

class WebDeliveryTest : public ::testing::TestWithParam<int> {
 protected:
  WebDeliveryTest() {
    server.Route(hosts());
    http = NewMyHttp();
    mainHttp = http.get();
  }
  ~WebDeliveryTest() override { mainHttp = nullptr; }

  static std::vector<std::string> hosts() {
    std::vector<std::string> all = kPublisherHosts;
    all.push_back(kForeignHost);
    return all;
  }

  // Answers for the publisher's hosts and for the host elsewhere, telling them apart.
  FakeHttpsServer server{hosts()};
  std::unique_ptr<MyHttp> http;
};

TEST_P(WebDeliveryTest, ARedirectOffThePublishersHostsIsNoAnswerAndTakesNothingThere) {
  server.OnHost(kPublisherHost, "/",
                FakeReply::Redirect(GetParam(), kHttps + kForeignHost + "/take"));
  server.OnHost(kForeignHost, "/take", FakeReply::Raw(R"({"SUCCESS":1})", "application/json"));
  MsgQueueNode message;
  message.Msg = "CARD-0001 PASS-SECRET";
  message.To = "buyer";
  auto [result, err] = SendWebDelivery(message);
  EXPECT_EQ(result, WebDeliveryResult::Unanswered);
  EXPECT_TRUE(err);
  for (const FakeRequest& request : server.Requests()) EXPECT_NE(request.host, kForeignHost);
  EXPECT_EQ(server.Count("/"), 1);
}

INSTANTIATE_TEST_SUITE_P(Statuses, WebDeliveryTest, ::testing::Values(307, 308, 302),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace
