// The HTTP session against loopback fakes of the marketplace and the publisher: cookies on
// every hop, redirects, the exact requests sent, and every way an exchange can fail.
#include "service/MyHttp.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <thread>

#include "basekit/Hosts.h"
#include "service/Jar.h"
#include "tests/fakes/FakeHttpServer.h"
#include "tests/fakes/PostDroppingServer.h"
#include "tests/fakes/TempDir.h"
#include "tests/fakes/TestCa.h"

namespace {
using std::chrono::milliseconds;
using std::chrono::seconds;

// Short limits so that the failing cases end quickly.
const HttpTimeouts kTestTimeouts{milliseconds(2000), seconds(1), milliseconds(4000)};

// Builds a URL by plain concatenation of kHttp, host and path, with no separator added, so the
// path must begin with "/" and may carry a query; at(kTradeHost, "/x?a=1") is kHttp + kTradeHost +
// "/x?a=1".
std::string at(const std::string& host, const std::string& path) { return kHttp + host + path; }

// Gives each test a fresh fake routed for the marketplace hosts and a reset MyHttp with short
// limits, installed as mainHttp so that the free functions GetContent, GetBytes and PostContent go
// through it.
class MyHttpTest : public ::testing::Test {
 protected:
  // The MyHttp is reset before it is installed, because MyHttpSessionTest shows that one never
  // reset fails every exchange.
  MyHttpTest() : http(kTestTimeouts) {
    fake.RouteMarketplace();
    http.Reset();
    mainHttp = &http;
  }
  // Clearing mainHttp keeps the free functions off a destroyed session, and MyHttpSessionTest
  // relies on it being null outside any fixture.
  ~MyHttpTest() override { mainHttp = nullptr; }

  FakeHttpServer fake;
  MyHttp http;
};

// The bodies are scripted as GBK bytes, and what comes back is compared with GBK bytes, so
// GetContent returns them unconverted. A 404, a 500 or an unscripted path (answered "no such
// page") still yields its body with no error.
TEST_F(MyHttpTest, BodyComesBackUnconvertedWithTheStatusIgnored) {
  fake.On("/page", FakeReply::Gbk("买家已付款，等待卖家发货"));
  fake.On("/missing", FakeReply::Gbk("页面不存在", 404));
  fake.On("/broken", FakeReply::Raw("server error", "text/plain", 500));
  auto [page, pageErr] = GetContent(at(kTradeHost, "/page"));
  EXPECT_FALSE(pageErr);
  EXPECT_EQ(page, String("买家已付款，等待卖家发货").UTF8ToGBK());
  EXPECT_EQ(page.GBKToUTF8(), "买家已付款，等待卖家发货");
  // Each pair holds a path and the exact bytes expected for it.
  for (auto [path, body] : {std::pair{"/missing", String("页面不存在").UTF8ToGBK()},
                            std::pair{"/broken", String("server error")},
                            std::pair{"/unscripted", String("no such page")}}) {
    auto [text, err] = GetContent(at(kTradeHost, path));
    EXPECT_FALSE(err) << path;
    EXPECT_EQ(text, body) << path;
  }
}

// The body holds a NUL and a 0xff byte. The length-taking constructor keeps all 7 bytes, where a C
// string would end at the NUL.
TEST_F(MyHttpTest, GetBytesGivesBinaryBodies) {
  std::string binary("BZh9\0\x01\xff", 7);
  fake.On("/down/Tidewell2014.exe.bz2", FakeReply::Raw(binary, "application/octet-stream"));
  auto [bytes, err] = GetBytes(at(kTradeHost, "/down/Tidewell2014.exe.bz2"));
  EXPECT_FALSE(err);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), binary);
}

// Both hosts reach the same fake, which tells them apart by host. The query is recorded apart from
// the path, so "/x?a=1" shows up as path "/x" with query "a=1".
TEST_F(MyHttpTest, RequestsGoToTheHostNamedInTheUrl) {
  fake.OnHost(kTradeHost, "/x", FakeReply::Raw("trade"));
  fake.OnHost(kSellingHost, "/x", FakeReply::Raw("selling"));
  EXPECT_EQ(GetContent(at(kTradeHost, "/x?a=1")).first, "trade");
  EXPECT_EQ(GetContent(at(kSellingHost, "/x")).first, "selling");
  std::vector<FakeRequest> requests = fake.RequestsTo("/x");
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].host, kTradeHost);
  EXPECT_EQ(requests[0].query, "a=1");
  EXPECT_EQ(requests[1].host, kSellingHost);
}

// The cookie comes on the 302 answer itself. It must be stored before the redirect is followed, or
// /home would arrive without it.
TEST_F(MyHttpTest, CookieSetOnARedirectHopReachesTheNextHop) {
  fake.On("/login",
          FakeReply::Redirect(302, "/home").WithCookie("s=1; Domain=.taobao.com; Path=/"));
  fake.On("/home", FakeReply::Raw("home"));
  auto [body, err] = GetContent(at(kTradeHost, "/login"));
  EXPECT_FALSE(err);
  EXPECT_EQ(body, "home");
  ASSERT_EQ(fake.Count("/home"), 1);
  EXPECT_EQ(fake.RequestsTo("/home")[0].Header("Cookie"), "s=1");
  GetContent(at(kSellingHost, "/later"));  // and every later request under the domain
  EXPECT_EQ(fake.RequestsTo("/later")[0].Header("Cookie"), "s=1");
}

// Tests cookie scope: the parent-domain cookie goes to both hosts, tradeOnly only to trade, and
// fromTrade (set by trade for itself) returns to trade afterwards. The cookie trade tried to set
// for the selling host is never sent anywhere. The expected strings also fix the order in which
// the jar writes cookies.
TEST_F(MyHttpTest, ACrossHostHopGetsOnlyItsOwnCookies) {
  http.SetCookieString(kMarketplaceDomain, "shared=1");
  http.SetCookieString(kTradeHost, "tradeOnly=2");
  fake.OnHost(kTradeHost, "/go",
              FakeReply::Redirect(302, at(kSellingHost, "/list"))
                  .WithCookie("fromTrade=3; Domain=trade.taobao.com")
                  .WithCookie("foreign=4; Domain=sell.taobao.com"));  // not trade's to set
  fake.On("/list", FakeReply::Raw("list"));
  EXPECT_EQ(GetContent(at(kTradeHost, "/go")).first, "list");
  EXPECT_EQ(fake.RequestsTo("/go")[0].Header("Cookie"), "shared=1; tradeOnly=2");
  EXPECT_EQ(fake.RequestsTo("/list")[0].Header("Cookie"), "shared=1");
  GetContent(at(kTradeHost, "/again"));
  EXPECT_EQ(fake.RequestsTo("/again")[0].Header("Cookie"), "shared=1; fromTrade=3; tradeOnly=2");
}

// A Set-Cookie without Domain is not kept even for the host that sent it, so the next request has
// no Cookie header at all.
TEST_F(MyHttpTest, ACookieWithoutDomainIsNeverSentAgain) {
  fake.On("/set", FakeReply::Raw("ok").WithCookie("hostOnly=1"));
  GetContent(at(kTradeHost, "/set"));
  GetContent(at(kTradeHost, "/next"));
  EXPECT_FALSE(fake.RequestsTo("/next")[0].HasHeader("Cookie"));
}

// The value is split at the first "=", so b keeps "2=3", and the bare name c is sent as "c=".
// After Reset the jar is empty and no Cookie header is sent.
TEST_F(MyHttpTest, ResetDropsEveryCookie) {
  http.SetCookieString(kMarketplaceDomain, "a=1; b=2=3; c");
  GetContent(at(kTradeHost, "/before"));
  EXPECT_EQ(fake.RequestsTo("/before")[0].Header("Cookie"), "a=1; b=2=3; c=");
  http.Reset();
  GetContent(at(kTradeHost, "/after"));
  EXPECT_FALSE(fake.RequestsTo("/after")[0].HasHeader("Cookie"));
}

// One row per redirect status: the method the follow-up hop must use, and whether the form body
// and its Content-Type go with it.
struct RedirectCase {
  int status;
  const char* method;  // of the hop that follows
  bool bodyKept;
};

class MyHttpRedirectTest : public MyHttpTest, public ::testing::WithParamInterface<RedirectCase> {};

// A POST that meets 301, 302 or 303 becomes a GET with no body and no Content-Type. With 307 or
// 308 it is repeated as a POST with the body "a=1".
TEST_P(MyHttpRedirectTest, PostFollowsTheRedirectAsTheStatusSays) {
  const RedirectCase& c = GetParam();
  fake.On("/consign", FakeReply::Redirect(c.status, "/done"));
  fake.On("/done", FakeReply::Raw("done"));
  auto [body, err] = PostContent(at(kLogisticsHost, "/consign"), PostDataMap{{"a", "1"}});
  EXPECT_FALSE(err);
  EXPECT_EQ(body, "done");
  ASSERT_EQ(fake.Count("/done"), 1);
  FakeRequest hop = fake.RequestsTo("/done")[0];
  EXPECT_EQ(hop.method, c.method);
  EXPECT_EQ(hop.body, c.bodyKept ? "a=1" : "");
  EXPECT_EQ(hop.HasHeader("Content-Type"), c.bodyKept);
}

// Cases are named by status, so they run as Table/301 through Table/308.
INSTANTIATE_TEST_SUITE_P(Table, MyHttpRedirectTest,
                         ::testing::Values(RedirectCase{301, "GET", false},
                                           RedirectCase{302, "GET", false},
                                           RedirectCase{303, "GET", false},
                                           RedirectCase{307, "POST", true},
                                           RedirectCase{308, "POST", true}),
                         [](const auto& info) { return std::to_string(info.param.status); });

// A post keeps to the hosts it was meant for: the marketplace's own for a post to the
// marketplace, whatever the redirect; one off them is refused and reaches nothing there.
const std::string kLookAlikeHost = kTradeHost + ".example.net";

// One row per redirect from a post: the status, the Location, and whether the hop should be taken.
struct PostHopCase {
  const char* name;
  int status;
  std::string location;
  bool followed;
};

// A second fake answers the foreign host and the look-alike host. Any request recorded on it means
// the post left the marketplace.
class MyHttpPostHostTest : public MyHttpTest, public ::testing::WithParamInterface<PostHopCase> {
 protected:
  MyHttpPostHostTest() { foreign.Route({kForeignHost, kLookAlikeHost}); }
  FakeHttpServer foreign;
};

// foreign must stay untouched in every row. Where the hop is taken, the card number reaches
// /landed only for 307 and 308, since 302 becomes a bodiless GET.
TEST_P(MyHttpPostHostTest, FollowsOnlyOnTheHostsTheBodyWasMeantFor) {
  const PostHopCase& c = GetParam();
  fake.OnHost(kLogisticsHost, "/consign", FakeReply::Redirect(c.status, c.location));
  fake.On("/landed", FakeReply::Raw("landed"));
  foreign.On("/landed", FakeReply::Raw("taken"));
  auto [body, err] =
      PostContent(at(kLogisticsHost, "/consign"), PostDataMap{{"card", "CARD-0001"}});
  EXPECT_TRUE(foreign.Requests().empty());
  if (c.followed) {
    // gtest streams the message only when the check fails, that is when err is set, so err is
    // dereferenced only then.
    EXPECT_FALSE(err) << err->what();
    EXPECT_EQ(body, "landed");
    ASSERT_EQ(fake.Count("/landed"), 1);
    EXPECT_EQ(fake.RequestsTo("/landed")[0].body, c.status >= 307 ? "card=CARD-0001" : "");
  } else {
    ASSERT_TRUE(err);
    EXPECT_NE(std::string(err->what()).find("redirect refused"), std::string::npos) << err->what();
    EXPECT_EQ(body, "");
    EXPECT_EQ(fake.Count("/landed"), 0);
  }
}

// The same-host hops are taken for 302, 307 and 308, while every status toward the foreign host is
// refused. The two last rows show that the host check compares host and port whole: the trade host
// on port 8080 and a name that merely begins with the trade host are both refused.
INSTANTIATE_TEST_SUITE_P(
    Table, MyHttpPostHostTest,
    ::testing::Values(
        PostHopCase{"S307ToAnotherMarketplaceHost", 307, at(kTradeHost, "/landed"), true},
        PostHopCase{"S308ToAnotherMarketplaceHost", 308, at(kTradeHost, "/landed"), true},
        PostHopCase{"S302ToAnotherMarketplaceHost", 302, at(kTradeHost, "/landed"), true},
        PostHopCase{"S307Elsewhere", 307, at(kForeignHost, "/landed"), false},
        PostHopCase{"S308Elsewhere", 308, at(kForeignHost, "/landed"), false},
        PostHopCase{"S301Elsewhere", 301, at(kForeignHost, "/landed"), false},
        PostHopCase{"S302Elsewhere", 302, at(kForeignHost, "/landed"), false},
        PostHopCase{"S303Elsewhere", 303, at(kForeignHost, "/landed"), false},
        PostHopCase{"S307ToAnotherPort", 307, at(kTradeHost + ":8080", "/landed"), false},
        PostHopCase{"S307ToALookAlike", 307, at(kLookAlikeHost, "/landed"), false}),
    [](const auto& info) { return std::string(info.param.name); });

// "/r?n=9" gives nine redirects and then "end", 10 requests in all. "/r?n=10" produces a tenth
// redirect answer, which is not followed, so the count is still 10 and the error names "10
// redirects".
TEST_F(MyHttpTest, NineRedirectsPassAndTheTenthFails) {
  // "/r?n=k" redirects k more times.
  fake.On("/r", [](const FakeRequest& r) {
    int left = std::stoi(r.Param("n"));
    return left == 0 ? FakeReply::Raw("end")
                     : FakeReply::Redirect(302, "/r?n=" + std::to_string(left - 1));
  });
  auto [nine, nineErr] = GetContent(at(kTradeHost, "/r?n=9"));
  EXPECT_FALSE(nineErr);
  EXPECT_EQ(nine, "end");
  EXPECT_EQ(fake.Count("/r"), 10);
  // Clears the log so that the second count covers only the n=10 chain.
  fake.ClearRequests();
  auto [ten, tenErr] = GetContent(at(kTradeHost, "/r?n=10"));
  ASSERT_TRUE(tenErr);
  EXPECT_NE(std::string(tenErr->what()).find("10 redirects"), std::string::npos);
  EXPECT_EQ(ten, "");
  EXPECT_EQ(fake.Count("/r"), 10);  // the tenth redirect answer is not followed
}

// The HopRule sees the full URL of the first request and of every redirect target. A redirect off
// the allowed hosts is refused before /landed is fetched, and so is a starting URL off them; both
// errors read "not on an allowed host".
TEST_F(MyHttpTest, EveryHopMustSatisfyTheRuleOfItsExchange) {
  fake.On("/out", FakeReply::Redirect(302, at(kSellingHost, "/landed")));
  fake.On("/within", FakeReply::Redirect(302, at(kTradeArchiveHost, "/landed")));
  fake.On("/landed", FakeReply::Raw("landed"));
  // Each prefix ends in "/", so a host that only begins with an allowed name does not match.
  const HopRule tradeHosts = [](const std::string& url) {
    return url.starts_with(at(kTradeHost, "/")) || url.starts_with(at(kTradeArchiveHost, "/"));
  };
  auto [within, withinErr] = GetContent(at(kTradeHost, "/within"), tradeHosts);
  EXPECT_FALSE(withinErr);
  EXPECT_EQ(within, "landed");
  fake.ClearRequests();
  for (const std::string& first : {at(kTradeHost, "/out"), at(kSellingHost, "/landed")}) {
    auto [body, err] = GetContent(first, tradeHosts);
    ASSERT_TRUE(err) << first;
    EXPECT_NE(std::string(err->what()).find("not on an allowed host"), std::string::npos)
        << err->what();
    EXPECT_EQ(body, "");
  }
  EXPECT_TRUE(fake.RequestsTo("/landed").empty());
  // Without a rule the same redirect is followed.
  EXPECT_EQ(GetContent(at(kTradeHost, "/out")).first, "landed");
}

// The third HttpTimeouts field bounds the whole exchange, not each hop. n=5 means six hops of 400
// ms, about 2.4 s, over the 1.5 s bound, so the error "timed out" comes before all six requests
// are made. A 60 s bound lets the chain reach "end".
TEST_F(MyHttpTest, OneTimeBoundCoversEveryHopOfAnExchange) {
  // Each hop answers after a pause well within the bound; together they pass it.
  const auto pause = milliseconds(400);
  fake.On("/slow", [pause](const FakeRequest& r) {
    std::this_thread::sleep_for(pause);
    int left = std::stoi(r.Param("n"));
    return left == 0 ? FakeReply::Raw("end")
                     : FakeReply::Redirect(302, "/slow?n=" + std::to_string(left - 1));
  });
  // Only the last field differs from kTestTimeouts.
  MyHttp bounded({milliseconds(2000), seconds(1), milliseconds(1500)});
  bounded.Reset();
  auto [body, err] = bounded.Get(at(kTradeHost, "/slow?n=5"));
  ASSERT_TRUE(err);
  EXPECT_NE(std::string(err->what()).find("timed out"), std::string::npos) << err->what();
  EXPECT_EQ(body, "");
  EXPECT_LT(fake.Count("/slow"), 6);
  // With room for all of them the chain itself ends well.
  MyHttp roomy({milliseconds(2000), seconds(1), milliseconds(60000)});
  roomy.Reset();
  EXPECT_EQ(roomy.Get(at(kTradeHost, "/slow?n=5")).first, "end");
}

// A 302 with no Location is returned as the final answer, body included, with no error.
TEST_F(MyHttpTest, ARedirectAnswerWithoutLocationIsTheAnswer) {
  fake.On("/odd", FakeReply::Raw("moved, somewhere", "text/plain", 302));
  auto [body, err] = GetContent(at(kTradeHost, "/odd"));
  EXPECT_FALSE(err);
  EXPECT_EQ(body, "moved, somewhere");
}

// A Location of only whitespace counts as none: no second request is made and the 302 body is the
// answer.
TEST_F(MyHttpTest, ABlankLocationIsNoRedirect) {
  fake.On("/odd", FakeReply::Raw("stay here", "text/plain", 302).WithHeader("Location", " "));
  auto [body, err] = GetContent(at(kTradeHost, "/odd"));
  EXPECT_FALSE(err) << err->what();
  EXPECT_EQ(body, "stay here");
  EXPECT_EQ(fake.Requests().size(), 1u);
}

// A Set-Cookie for a whole public suffix would reach every site under it: dropped, while
// the marketplace's own parent domain is taken.
struct SuffixCase {
  const char* domain;
  // Whether the cookie must come back on the next request.
  bool kept;
};

class PublicSuffixCookieTest : public MyHttpTest,
                               public ::testing::WithParamInterface<SuffixCase> {};

// ".com" and "COM" are both dropped, so the check ignores case and a leading dot. The parent
// domain and the exact host are kept. A dropped cookie reads as "" because Header is expected to
// return empty when the header is absent.
TEST_P(PublicSuffixCookieTest, CookieForAPublicSuffixIsDropped) {
  fake.On("/set", FakeReply::Raw("ok").WithCookie(std::string("c=1; Domain=") + GetParam().domain));
  GetContent(at(kTradeHost, "/set"));
  GetContent(at(kTradeHost, "/next"));
  EXPECT_EQ(fake.RequestsTo("/next")[0].Header("Cookie"), GetParam().kept ? "c=1" : "");
}

INSTANTIATE_TEST_SUITE_P(Domains, PublicSuffixCookieTest,
                         ::testing::Values(SuffixCase{".com", false}, SuffixCase{"COM", false},
                                           SuffixCase{".taobao.com", true},
                                           SuffixCase{"trade.taobao.com", true}),
                         [](const auto& info) {
                           // Parameter names may use only letters, digits and underscores, so
                           // other characters are dropped: ".com" becomes "com", "COM" stays
                           // "COM", and ".taobao.com" becomes "taobaocom". The four names stay
                           // distinct.
                           std::string name;
                           for (char c : std::string(info.param.domain)) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// IsPublicSuffix ignores a leading dot, knows multi-label suffixes such as co.uk and github.io,
// and counts the empty string as a suffix. Registrable domains and "localhost" are not suffixes.
TEST(PublicSuffixTest, TheListNamesSuffixesOnly) {
  for (const char* suffix : {"com", ".com", "com.cn", "co.uk", "github.io", ""}) {
    EXPECT_TRUE(IsPublicSuffix(suffix)) << suffix;
  }
  for (const char* domain : {"taobao.com", ".taobao.com", "tidewell2014.com", "localhost"}) {
    EXPECT_FALSE(IsPublicSuffix(domain)) << domain;
  }
}

// An answer that never ends stops at the cap with an error, never as a cut page.
TEST_F(MyHttpTest, AnEndlessBodyIsAnErrorAtTheCap) {
  // Bounds roomy enough that only the cap ends it, however loaded the machine is.
  MyHttp roomy(HttpTimeouts{milliseconds(2000), seconds(30), seconds(120)});
  roomy.Reset();
  // Routes the free functions through the roomy session for this one call. It is put back right
  // after, before any assertion can end the test early.
  mainHttp = &roomy;
  fake.On("/endless", FakeReply::Raw("", "text/html").Endless());
  auto [page, err] = GetContent(at(kTradeHost, "/endless"));
  mainHttp = &http;
  ASSERT_TRUE(err);
  // The error names the cap, kMaxPageBytes, in decimal, and no part of the page is returned.
  EXPECT_NE(std::string(err->what()).find(std::to_string(kMaxPageBytes)), std::string::npos)
      << err->what();
  EXPECT_EQ(page, "");
}

// Calls Exchange directly with its own Jar and a cap of 4096 as the last argument. A 4097-byte
// body is an error, while exactly 4096 bytes is accepted in full, so the cap is inclusive.
TEST_F(MyHttpTest, ADeclaredBodyAboveTheCapIsAnError) {
  HttpClient client(std::make_shared<Jar>(), kTestTimeouts);
  fake.On("/big", FakeReply::Raw(std::string(4097, 'x')));
  fake.On("/fits", FakeReply::Raw(std::string(4096, 'x')));
  EXPECT_TRUE(client.Exchange(at(kTradeHost, "/big"), nullptr, "", 4096).err);
  const HttpClient::Result fits = client.Exchange(at(kTradeHost, "/fits"), nullptr, "", 4096);
  EXPECT_FALSE(fits.err);
  EXPECT_EQ(fits.body.size(), 4096u);
}

// Five requests are made: /get, /bytes, the POST to /hop, its 307 follow-up to the unscripted
// /end, and /empty. None of them, the follow-up included, carries User-Agent, and GetUserAgent
// reports "".
TEST_F(MyHttpTest, NoRequestCarriesAUserAgent) {
  fake.On("/hop", FakeReply::Redirect(307, "/end"));
  GetContent(at(kTradeHost, "/get"));
  GetBytes(at(kTradeHost, "/bytes"));
  PostContent(at(kTradeHost, "/hop"), PostDataMap{{"k", "v"}});
  PostContent(at(kTradeHost, "/empty"));
  std::vector<FakeRequest> requests = fake.Requests();
  ASSERT_EQ(requests.size(), 5u);
  for (const FakeRequest& request : requests) {
    EXPECT_FALSE(request.HasHeader("User-Agent")) << request.path;
  }
  EXPECT_EQ(GetUserAgent(), "");
}

// Pins the exact form encoding. Keys appear in byte order ("To" before the lowercase keys), UTF-8
// is percent-encoded, a space becomes "+", and "&", "=" and "+" are escaped, while "~", "_", "."
// and "-" stay as they are. The query in the URL is sent unchanged beside the form.
TEST_F(MyHttpTest, FormPostSendsTheExactBytes) {
  PostDataMap form{{"msg", "发货 a&b=c+d"}, {"alipay_id", "2014"}, {"To", "~x_y.z-"}};
  auto [body, err] = PostContent(kHttp + kTradeHost + "/?m=Api&a=web_send", form);
  EXPECT_FALSE(err);
  std::vector<FakeRequest> requests = fake.RequestsTo("/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].query, "m=Api&a=web_send");
  EXPECT_EQ(requests[0].Header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(requests[0].body, "To=~x_y.z-&alipay_id=2014&msg=%E5%8F%91%E8%B4%A7+a%26b%3Dc%2Bd");
  EXPECT_EQ(requests[0].FormValue("msg"), "发货 a&b=c+d");
}

// With no data, PostContent still sends a POST with an empty body and the form Content-Type.
TEST_F(MyHttpTest, PostWithoutDataSendsAnEmptyForm) {
  PostContent(at(kTradeHost, "/empty"));
  FakeRequest request = fake.RequestsTo("/empty")[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.body, "");
  EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
}

// The fake breaks the connection after 5 of 100 body bytes. GetContent gives an error and an empty
// text, while GetBytes gives an error together with the bytes read so far. The cookie from the cut
// answer's headers is still stored.
TEST_F(MyHttpTest, ABodyThatBreaksIsAnError) {
  fake.On(
      "/cut",
      FakeReply::Raw(std::string(100, 'x')).CutAfter(5).WithCookie("kept=1; Domain=.taobao.com"));
  auto [text, err] = GetContent(at(kTradeHost, "/cut"));
  EXPECT_TRUE(err);
  EXPECT_EQ(text, "");
  auto [bytes, bytesErr] = GetBytes(at(kTradeHost, "/cut"));
  EXPECT_TRUE(bytesErr);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "xxxxx");  // what was read so far
  GetContent(at(kTradeHost, "/after"));                         // the answer's cookies had arrived
  EXPECT_EQ(fake.RequestsTo("/after")[0].Header("Cookie"), "kept=1");
}

// The test ends only because the kTestTimeouts limits fire. Both the text call and the bytes call
// return an error and nothing read.
TEST_F(MyHttpTest, ASilentServerIsAnErrorWithinTheTimeouts) {
  SilentServer silent;
  silent.Route({kTradeHost});
  auto [text, err] = GetContent(at(kTradeHost, "/list_sold_items.htm"));
  ASSERT_TRUE(err);
  EXPECT_EQ(text, "");
  auto [bytes, bytesErr] = GetBytes(at(kTradeHost, "/x"));
  EXPECT_TRUE(bytesErr);
  EXPECT_TRUE(bytes.empty());
}

// The server is destroyed when its block closes, before its port is used, so connecting to that
// port is refused.
TEST_F(MyHttpTest, ARefusedConnectionIsAnError) {
  int port;
  {
    SilentServer closed;
    port = closed.Port();
  }
  RouteHostsTo({kTradeHost}, port);
  auto [text, err] = GetContent(at(kTradeHost, "/"));
  EXPECT_TRUE(err);
  EXPECT_EQ(text, "");
}

struct RefusedCase {
  const char* name;
  const char* url;       // asked for
  const char* location;  // or reached by a redirect to it from the trade host
};

class MyHttpRefusedTest : public MyHttpTest, public ::testing::WithParamInterface<RefusedCase> {};

// When location is not empty, the bad URL is reached through a 302 from the trade host rather than
// asked for directly. GET and POST must both fail.
TEST_P(MyHttpRefusedTest, OnlyHttpAndHttpsAreFetched) {
  const RefusedCase& c = GetParam();
  std::string url = c.url;
  if (*c.location) {
    fake.On("/jump", FakeReply::Redirect(302, c.location));
    url = at(kTradeHost, "/jump");
  }
  auto [text, err] = GetContent(url);
  EXPECT_TRUE(err);
  EXPECT_EQ(text, "");
  auto [posted, postErr] = PostContent(url, PostDataMap{{"a", "1"}});
  EXPECT_TRUE(postErr);
}

INSTANTIATE_TEST_SUITE_P(
    Table, MyHttpRefusedTest,
    ::testing::Values(RefusedCase{"RedirectToFile", "", "file:///etc/passwd"},
                      RefusedCase{"RedirectToFtp", "", "ftp://trade.taobao.com/x"},
                      RefusedCase{"RedirectToGopher", "", "gopher://trade.taobao.com/"},
                      RefusedCase{"FileUrl", "file:///etc/passwd", ""},
                      RefusedCase{"NoScheme", "trade.taobao.com/x", ""},
                      RefusedCase{"NotAUrl", "http://", ""}, RefusedCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that reads a post whole and closes the connection unanswered gets it once, also
// when the post would have gone on the connection that an earlier GET left open.
struct DroppedPostCase {
  // Case name, used as the parameter name.
  const char* name;
  // Whether a GET on the same session comes before the post.
  bool getFirst;
};

class DroppedPostTest : public testing::TestWithParam<DroppedPostCase> {};

// Runs its own MyHttp against a server that drops posts, with no fixture. The server must log
// exactly one post, "a=1", so a post dropped unanswered is never sent again, even when an earlier
// GET has already been made.
TEST_P(DroppedPostTest, ReachesTheServerOnce) {
  PostDroppingServer server("page");
  server.Route({kTradeHost});
  MyHttp http(kTestTimeouts);
  http.Reset();
  if (GetParam().getFirst) {
    auto [page, err] = http.Get(at(kTradeHost, "/consign"));
    ASSERT_FALSE(err) << err->what();
    EXPECT_EQ(page, "page");
  }
  auto [reply, err] = http.Post(at(kTradeHost, "/consign"), FormValues{{"a", {"1"}}});
  EXPECT_TRUE(err);
  EXPECT_EQ(server.Posts(), std::vector<std::string>{"a=1"});
}

INSTANTIATE_TEST_SUITE_P(Cases, DroppedPostTest,
                         testing::Values(DroppedPostCase{"OnAConnectionAGetLeftOpen", true},
                                         DroppedPostCase{"AsTheFirstExchange", false}),
                         [](const testing::TestParamInfo<DroppedPostCase>& info) {
                           return std::string(info.param.name);
                         });

// Outside a fixture mainHttp is null, and each free function reports an error in .second. A MyHttp
// that was never reset fails too.
TEST(MyHttpSessionTest, WithoutASessionEveryExchangeIsAnError) {
  ASSERT_EQ(mainHttp, nullptr);
  EXPECT_TRUE(GetContent("http://trade.taobao.com/").second);
  EXPECT_TRUE(GetBytes("http://trade.taobao.com/").second);
  EXPECT_TRUE(PostContent("http://trade.taobao.com/").second);
  MyHttp notReset;
  EXPECT_TRUE(notReset.Get("http://trade.taobao.com/").second);
}

// Routes the publisher hosts to an HTTPS fake and resets a session that is used directly, not
// through mainHttp.
class PublisherTest : public ::testing::Test {
 protected:
  PublisherTest() : http(kTestTimeouts) {
    https.RoutePublisher();
    http.Reset();
  }
  FakeHttpsServer https;
  MyHttp http;
};

// Both the publisher base and the download base are reached over the HTTPS fake, and the query
// "m=Msg&a=getVer" arrives intact.
TEST_F(PublisherTest, BothBaseAddressesAnswerOverCheckedHttps) {
  https.OnHost(kPublisherHost, "/", FakeReply::Raw("2015"));
  https.OnHost(kPublisherDownloadHost, "/down/Tidewell2014.exe.bz2", FakeReply::Raw("BZh9"));
  auto [version, err] = http.Get(kPublisherBase + "/?m=Msg&a=getVer");
  EXPECT_FALSE(err) << (err ? err->what() : "");
  EXPECT_EQ(version, "2015");
  auto [bytes, bytesErr] = http.GetBytes(kPublisherDownloadBase + "/down/Tidewell2014.exe.bz2");
  EXPECT_FALSE(bytesErr);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "BZh9");
  EXPECT_EQ(https.RequestsTo("/")[0].query, "m=Msg&a=getVer");
}

// A redirect from HTTPS to a plain-HTTP marketplace URL is refused with "https to http", and the
// plain fake receives nothing.
TEST_F(PublisherTest, ARedirectFromHttpsToHttpIsRefused) {
  FakeHttpServer plain;
  plain.RouteMarketplace();
  plain.On("/landing", FakeReply::Raw("plain text over http"));
  https.OnHost(kPublisherHost, "/go", FakeReply::Redirect(302, at(kTradeHost, "/landing")));
  auto [body, err] = http.Get(kPublisherBase + "/go");
  ASSERT_TRUE(err);
  EXPECT_NE(std::string(err->what()).find("https to http"), std::string::npos) << err->what();
  EXPECT_EQ(body, "");
  EXPECT_TRUE(plain.Requests().empty());
}

// Points TIDEWELL_EXTRA_CA at a CA named "stranger" made only for this test. The exchange fails
// and the HTTPS fake records no request.
TEST_F(PublisherTest, AServerThatTheClientDoesNotTrustIsAnError) {
  TempDir folder;
  TestCa stranger(folder.Path(), "stranger");
  setenv("TIDEWELL_EXTRA_CA", stranger.CaFile().c_str(), 1);
  auto [text, err] = http.Get(kPublisherBase + "/?m=Msg&a=getVer");
  EXPECT_TRUE(err);
  EXPECT_EQ(text, "");
  EXPECT_TRUE(https.Requests().empty());
}

// The fake presents a certificate for "other.example" on the publisher's address. The exchange
// fails and no request reaches the server.
TEST(PublisherCertTest, ACertificateForAnotherHostIsAnError) {
  FakeHttpsServer https({"other.example"});
  https.RoutePublisher();
  MyHttp http(kTestTimeouts);
  http.Reset();
  auto [text, err] = http.Get(kPublisherBase + "/?m=Msg&a=getVer");
  EXPECT_TRUE(err);
  EXPECT_TRUE(https.Requests().empty());
}
}  // namespace
