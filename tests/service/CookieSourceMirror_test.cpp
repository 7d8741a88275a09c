// The copy of the browser's cookie store: which cookies go to which address, as a browser
// sends them (domain and path matching, secure cookies, expiry, order), and how added,
// re-set, removed and forgotten cookies change it.
#include "service/CookieSourceMirror.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basekit/Hosts.h"
#include "service/SavedSession.h"
#include "tests/fakes/VirtualClock.h"

namespace {

// Start time of the virtual clock; the expiry times below are offsets from it.
constexpr int64_t kNow = 1390458931;

// Leaves expires, secure and httpOnly at BrowserCookie's defaults, which the tests below treat as
// a cookie that never expires and is also sent over http.
BrowserCookie Cookie(const std::string& name, const std::string& value, const std::string& domain,
                     const std::string& path = "/") {
  BrowserCookie cookie;
  cookie.name = name;
  cookie.value = value;
  cookie.domain = domain;
  cookie.path = path;
  return cookie;
}

class CookieSourceMirrorTest : public ::testing::Test {
 protected:
  // Expiry is judged against the current clock, so the virtual clock is installed for each test
  // and removed after it.
  void SetUp() override { SetCurrentClock(&clock); }
  void TearDown() override { SetCurrentClock(nullptr); }

  std::string Sent(const std::string& url) { return mirror.Cookies(url).value_or("<none>"); }

  VirtualClock clock{kNow};
  CookieSourceMirror mirror;
};

TEST(CookieDomainMatchesTest, Table) {
  struct Case {
    std::string domain, host;
    bool matches;
  };
  // A leading dot matches the domain itself and any subdomain, ignoring case, but not a host that
  // merely ends in the same letters or adds a label after it. Without a dot the match is
  // host-only. An empty or lone-dot domain, or an empty host, never matches.
  const std::vector<Case> cases = {
      {".taobao.com", "taobao.com", true},     {".taobao.com", "i.taobao.com", true},
      {".taobao.com", "a.b.taobao.com", true}, {".taobao.com", "nottaobao.com", false},
      {".taobao.com", "taobao.com.cn", false}, {".TAOBAO.com", "I.taobao.COM", true},
      {"login.taobao.com", "login.taobao.com", true},
      {"login.taobao.com", "x.login.taobao.com", false},  // host-only
      {"login.taobao.com", "taobao.com", false},         {".", "taobao.com", false},
      {"", "taobao.com", false},                         {".taobao.com", "", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CookieDomainMatches(c.domain, c.host), c.matches) << c.domain << " / " << c.host;
  }
}

TEST(CookiePathMatchesTest, Table) {
  struct Case {
    std::string cookiePath, requestPath;
    bool matches;
  };
  // A path matches itself and the paths below it at a slash boundary: /member covers
  // /member/login.jhtml but not /members, /member/ does not cover /member, and an empty path
  // matches nothing.
  const std::vector<Case> cases = {
      {"/", "/", true},
      {"/", "/my_taobao.htm", true},
      {"/member", "/member", true},
      {"/member", "/member/login.jhtml", true},
      {"/member/", "/member/login.jhtml", true},
      {"/member", "/members", false},
      {"/member/", "/member", false},
      {"/member", "/", false},
      {"", "/", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CookiePathMatches(c.cookiePath, c.requestPath), c.matches)
        << c.cookiePath << " / " << c.requestPath;
  }
}

// The cookies a login leaves, as the browser reports them, reach each of the seven cookie
// hosts as the browser would send them to the host's root.
TEST_F(CookieSourceMirrorTest, TheSevenCookieHostsGetWhatABrowserSends) {
  BrowserCookie session = Cookie("cookie2", "1f6e", ".taobao.com");
  // httpOnly does not stop the cookie from being sent, since it goes into a request header.
  session.httpOnly = true;
  mirror.Add(session);
  BrowserCookie nick = Cookie("_nk_", "seller", ".taobao.com");
  nick.expires = kNow + 3600;
  mirror.Add(nick);
  mirror.Add(Cookie("lid", "7", "login.taobao.com"));             // host-only
  mirror.Add(Cookie("lgc", "9", ".login.taobao.com", "/member"));  // not at the root
  mirror.Add(Cookie("mt", "1", "i.taobao.com"));
  mirror.Add(Cookie("alipay", "x", ".alipay.com"));

  // Every root gets the two parent-domain cookies in the order they were added; only the personal
  // host gets mt and only the login host gets lid. The path-scoped lgc and the other site's cookie
  // reach no root.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {kMainWebHost, "cookie2=1f6e; _nk_=seller"},
      {kSellingHost, "cookie2=1f6e; _nk_=seller"},
      {kPersonalHost, "cookie2=1f6e; _nk_=seller; mt=1"},
      {kTradeHost, "cookie2=1f6e; _nk_=seller"},
      {kLogisticsHost, "cookie2=1f6e; _nk_=seller"},
      {kLoginHost, "cookie2=1f6e; _nk_=seller; lid=7"},
      {kAccountHost, "cookie2=1f6e; _nk_=seller"},
  };
  // Also pins kCookieHosts to exactly this order and size.
  ASSERT_EQ(expected.size(), kCookieHosts.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(kCookieHosts[i], expected[i].first);
    EXPECT_EQ(Sent(kHttp + kCookieHosts[i]), expected[i].second) << kCookieHosts[i];
  }
  // lgc's longer path puts it first, and the rest keep the order they were added in; https changes
  // nothing for cookies that are not secure.
  EXPECT_EQ(Sent("https://login.taobao.com/member/login.jhtml?x=1"),
            "lgc=9; cookie2=1f6e; _nk_=seller; lid=7");
}

TEST_F(CookieSourceMirrorTest, ExpiredAndSecureCookies) {
  BrowserCookie gone = Cookie("gone", "1", ".taobao.com");
  // An expiry equal to now already counts as expired, and later expires once the clock reaches
  // kNow + 10.
  gone.expires = kNow;
  BrowserCookie later = Cookie("later", "2", ".taobao.com");
  later.expires = kNow + 10;
  BrowserCookie secure = Cookie("sec", "3", ".taobao.com");
  secure.secure = true;
  mirror.Add(gone);
  mirror.Add(later);
  mirror.Add(secure);

  EXPECT_EQ(Sent("http://i.taobao.com"), "later=2");
  // The secure cookie is sent only to https addresses.
  EXPECT_EQ(Sent("https://i.taobao.com/"), "later=2; sec=3");
  clock.Advance(std::chrono::seconds(10));
  EXPECT_EQ(Sent("http://i.taobao.com"), "<none>");
  EXPECT_EQ(Sent("https://i.taobao.com"), "sec=3");
}

TEST_F(CookieSourceMirrorTest, NoCookiesForAnAddressGivesNone) {
  mirror.Add(Cookie("a", "1", ".alipay.com"));
  EXPECT_EQ(Sent("http://www.taobao.com"), "<none>");
  // Unparsable and empty addresses give no value rather than failing.
  EXPECT_EQ(Sent("not a url"), "<none>");
  EXPECT_EQ(Sent(""), "<none>");
}

TEST_F(CookieSourceMirrorTest, ReSetReplacesInPlaceAndRemoveDrops) {
  mirror.Add(Cookie("t", "old", ".taobao.com"));
  mirror.Add(Cookie("u", "1", ".taobao.com"));
  mirror.Add(Cookie("t", "host", "www.taobao.com"));  // another cookie: other domain
  mirror.Add(Cookie("t", "new", ".taobao.com"));
  // Adding t again with the same domain and path replaces its value in place, ahead of u; the
  // host-only t on www is a separate cookie.
  EXPECT_EQ(Sent("http://www.taobao.com/"), "t=new; u=1; t=host");

  // The browser reports a re-set as the old one removed, then the new one added.
  mirror.Remove(Cookie("t", "new", ".taobao.com"));
  mirror.Add(Cookie("t", "newer", ".taobao.com"));
  // A removal followed by an add puts the re-set cookie at the end.
  EXPECT_EQ(Sent("http://www.taobao.com/"), "u=1; t=host; t=newer");

  // Removal matches by name, by domain ignoring case, and by path; the value is ignored, and a
  // different path leaves u alone.
  mirror.Remove(Cookie("t", "any value", "WWW.taobao.com"));
  mirror.Remove(Cookie("u", "1", ".taobao.com", "/other"));  // another path: not this one
  EXPECT_EQ(Sent("http://www.taobao.com/"), "u=1; t=newer");
}

TEST_F(CookieSourceMirrorTest, ForgetDropsTheDomainAndItsSubdomainsOnly) {
  mirror.Add(Cookie("a", "1", ".taobao.com"));
  mirror.Add(Cookie("b", "2", "login.taobao.com"));
  mirror.Add(Cookie("c", "3", "taobao.com"));
  mirror.Add(Cookie("d", "4", ".alipay.com"));
  mirror.Add(Cookie("e", "5", "nottaobao.com"));

  std::vector<std::string> names;
  for (const BrowserCookie& cookie : mirror.CookiesOfDomain("taobao.com")) {
    names.push_back(cookie.name);
  }
  // The domain's own cookies and its subdomains' cookies, with or without a leading dot, come back
  // in the order they were added.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));

  // Forget drops that same set, leaving the other site and the look-alike domain untouched.
  mirror.Forget("taobao.com");
  EXPECT_EQ(Sent("http://login.taobao.com"), "<none>");
  EXPECT_EQ(Sent("http://taobao.com"), "<none>");
  EXPECT_EQ(Sent("http://www.alipay.com"), "d=4");
  EXPECT_EQ(Sent("http://nottaobao.com"), "e=5");
}

TEST_F(CookieSourceMirrorTest, ANamelessCookieIsSentAsItsValue) {
  mirror.Add(Cookie("", "flag", ".taobao.com"));
  mirror.Add(Cookie("a", "", ".taobao.com"));
  // An empty name sends only the value, while an empty value still sends the name and "=".
  EXPECT_EQ(Sent("http://i.taobao.com"), "flag; a=");
}

}  // namespace
