// The saved session: the import of the seven cookie hosts from the browser's cookie store into
// the session and the setting cookies_string_map, and its restore at start-up, seen through
// the Cookie headers that a loopback server receives.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basekit/Hosts.h"
#include "platform/DataProtection.h"
#include "service/CookieSource.h"
#include "service/MyHttp.h"
#include "service/SavedSession.h"
#include "store/SystemConfig.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/StoreFixture.h"
#include "tests/service/ServiceCycleFixture.h"

namespace {

class CookieTest : public StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    http = NewMyHttp();
    mainHttp = http.get();
    SetCurrentCookieSource(&store);
    server.Route(kMarketplaceHosts);
    server.Route({"a.b", "x.a.b", "b"});
    server.On("/", FakeReply::Raw("ok"));
  }
  void TearDown() override {
    GetSystemConfigInstance()->Flush();
    SetCurrentCookieSource(nullptr);
    mainHttp = nullptr;
    StoreFixture::TearDown();
  }

  // The Cookie header that a request from the session to the host carries.
  std::string CookieSentTo(const std::string& host) {
    server.ClearRequests();
    auto [body, err] = GetContent(kHttp + host + "/");
    EXPECT_FALSE(err) << err->what();
    auto requests = server.Requests();
    return requests.empty() ? "<no request>" : requests.back().Header("Cookie");
  }

  void StoreAllHosts() {
    for (size_t i = 0; i < kCookieHosts.size(); ++i) {
      store.Put(kHttp + kCookieHosts[i], "h" + std::to_string(i) + "=v" + std::to_string(i));
    }
  }

  static String Saved() { return GetSystemConfigInstance()->Get("cookies_string_map"); }

  StoredCookies store;
  FakeHttpServer server;
  std::unique_ptr<MyHttp> http;
};

TEST_F(CookieTest, TheSevenHostsAreReadInTheirOrder) {
  EXPECT_EQ(kCookieHosts,
            (std::vector<std::string>{"www.taobao.com", "sell.taobao.com", "i.taobao.com",
                                      "trade.taobao.com", "wuliu.taobao.com", "login.taobao.com",
                                      "member1.taobao.com"}));
  EXPECT_EQ(kCookieParentDomain, ".taobao.com");
  StoreAllHosts();
  ASSERT_TRUE(SynCookie());
  std::vector<std::string> expected;
  for (const std::string& host : kCookieHosts) expected.push_back("http://" + host);
  EXPECT_EQ(store.Asked(), expected);
}

TEST_F(CookieTest, ImportSavesExactCompactJsonAndBindsToTheParentDomain) {
  StoreAllHosts();
  store.Put("http://www.taobao.com", "t=first; \"q\"=a\\b");
  store.Put("http://member1.taobao.com", "t=last");

  ASSERT_TRUE(SynCookie());

  EXPECT_EQ(Saved(),
            "{\"i.taobao.com\":\"h2=v2\",\"login.taobao.com\":\"h5=v5\","
            "\"member1.taobao.com\":\"t=last\",\"sell.taobao.com\":\"h1=v1\","
            "\"trade.taobao.com\":\"h3=v3\",\"wuliu.taobao.com\":\"h4=v4\","
            "\"www.taobao.com\":\"t=first; \\\"q\\\"=a\\\\b\"}");
  // Bound to the parent domain: the seller host, no cookie host itself, receives them too; a
  // name that several hosts report keeps the later host's value.
  const std::string sent = CookieSentTo(kSellerHost);
  for (const char* pair : {"t=last", "h1=v1", "h2=v2", "h3=v3", "h4=v4", "h5=v5"}) {
    EXPECT_NE(sent.find(pair), std::string::npos) << pair << " in " << sent;
  }
  EXPECT_EQ(sent.find("t=first"), std::string::npos);
  GetSystemConfigInstance()->Flush();
  auto rows = Rows("select value from sys_config where key='cookies_string_map'");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(IsProtected(std::get<std::string>(rows[0][0].Get())));
}

TEST_F(CookieTest, AMissingHostEndsTheImportAndSavesNothing) {
  StoreAllHosts();
  GetSystemConfigInstance()->Set("cookies_string_map", "{\"old\":\"x=1\"}");
  store.Erase("http://" + kTradeHost);  // the fourth host

  EXPECT_FALSE(SynCookie());

  EXPECT_EQ(Saved(), "{\"old\":\"x=1\"}");
  EXPECT_EQ(store.Asked().size(), 4u);
  const std::string sent = CookieSentTo(kSellerHost);
  for (const char* pair : {"h0=v0", "h1=v1", "h2=v2"}) {
    EXPECT_NE(sent.find(pair), std::string::npos) << pair << " in " << sent;
  }
  EXPECT_EQ(sent.find("h4=v4"), std::string::npos);
}

TEST_F(CookieTest, NoSourceMeansNoCookies) {
  SetCurrentCookieSource(nullptr);
  auto [cookies, err] = GetCookieInternal("http://www.taobao.com");
  EXPECT_EQ(cookies, "");
  ASSERT_TRUE(err);
  EXPECT_STREQ(err->what(), "Can NOT Get Cookie");
  EXPECT_FALSE(SynCookie());
  EXPECT_EQ(Saved(), "");
}

TEST_F(CookieTest, RestoreBindsTheCookieHostsMembersToTheParentDomain) {
  GetSystemConfigInstance()->Set(
      "cookies_string_map",
      "{\"a.b\":\"x=1; y=2\",\"" + kTradeHost + "\":7,\"" + kMainWebHost + "\":\"w=3\"}");
  InitCookie();
  // Every marketplace host gets them, the seller host (no cookie host) included.
  for (const std::string& host : {kMainWebHost, kTradeHost, kSellerHost, kPersonalHost}) {
    EXPECT_EQ(CookieSentTo(host), "w=3") << host;
  }
  EXPECT_EQ(CookieSentTo("a.b"), "") << "no cookie host: not the import's";
  EXPECT_EQ(CookieSentTo("x.a.b"), "");
}

TEST_F(CookieTest, RestoreKeepsTheLaterHostsValueOfANameAsTheImportDid) {
  // Saved in key order; the import's host order decides: the login host comes after the
  // main web host.
  GetSystemConfigInstance()->Set("cookies_string_map", "{\"" + kLoginHost + "\":\"t=late\",\"" +
                                                           kMainWebHost + "\":\"t=early\"}");
  InitCookie();
  EXPECT_EQ(CookieSentTo(kSellerHost), "t=late");
}

TEST_F(CookieTest, RestoreOfAnEmptyOrBrokenSettingRestoresNothing) {
  for (const char* saved : {"", "{not json", "[\"x=1\"]", "\"x=1\""}) {
    SCOPED_TRACE(saved);
    GetSystemConfigInstance()->Set("cookies_string_map", saved);
    InitCookie();
    EXPECT_EQ(CookieSentTo(kMainWebHost), "");
    EXPECT_EQ(Saved(), saved);  // the setting is kept as it was
  }
}

TEST_F(CookieTest, ImportThenRestoreGivesTheSameCookiesAfterARestart) {
  StoreAllHosts();
  ASSERT_TRUE(SynCookie());
  mainHttp->Reset();
  InitCookie();
  const std::string all = "h0=v0; h1=v1; h2=v2; h3=v3; h4=v4; h5=v5; h6=v6";
  EXPECT_EQ(CookieSentTo(kTradeHost), all);
  EXPECT_EQ(CookieSentTo(kSellerHost), all) << "the seller home page after a restart";
}

}  // namespace
