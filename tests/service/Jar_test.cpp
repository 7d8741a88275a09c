// The cookie jar: which stored cookies go to which host, and the two cookie text forms.
#include "service/Jar.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {
// Builds a cookie with only name, value and domain set; all other fields keep their defaults, as
// the parsing cases expect.
HttpCookie cookie(std::string name, std::string value, std::string domain = "") {
  HttpCookie c;
  c.Name = std::move(name);
  c.Value = std::move(value);
  c.Domain = std::move(domain);
  return c;
}

struct MatchCase {
  const char* stored;  // the cookie's domain attribute
  const char* url;
  bool sent;
};

class JarMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(JarMatchTest, CookieGoesOnlyToMatchingHosts) {
  const MatchCase& c = GetParam();
  Jar jar;
  jar.SetCookies("", {cookie("k", "v", c.stored)});
  EXPECT_EQ(jar.Cookies(c.url).size(), c.sent ? 1u : 0u) << c.stored << " -> " << c.url;
}

// The stored domain loses at most one leading dot and is then compared, in lower case, with the
// whole host including any port; it matches the host itself or a host ending in it after a dot.
INSTANTIATE_TEST_SUITE_P(
    Table, JarMatchTest,
    ::testing::Values(MatchCase{".b.c", "http://b.c/", true},
                      MatchCase{".b.c", "http://x.b.c/p?q=1", true},
                      MatchCase{".b.c", "http://ab.c/", false},  // not on a label boundary
                      MatchCase{".b.c", "http://b.cd/", false},
                      MatchCase{"b.c", "http://y.x.b.c/", true},
                      MatchCase{"a.b", "http://a.b.a.b/", false},  // first occurrence not at end
                      MatchCase{"", "http://b.c/", false},         // no domain: never sent
                      MatchCase{"B.C", "http://X.B.C/", true},     // both sides in lower case
                      MatchCase{".b.c", "http://x.b.c:8080/", false},  // the port stays in
                      MatchCase{"b.c:8080", "http://x.b.c:8080/", true},
                      MatchCase{"..b.c", "http://x.b.c/", false},  // only one dot is removed
                      MatchCase{".", "http://b.c/", false}, MatchCase{".b.c", "not a url", false}));

// Both cookies match trade.taobao.com, so the header carries the name twice, the parent domain's
// cookie first.
TEST(JarTest, SameNameUnderTwoMatchingDomainsIsSentTwice) {
  Jar jar;
  jar.SetCookies("",
                 {cookie("t", "parent", ".taobao.com"), cookie("t", "host", "trade.taobao.com")});
  EXPECT_EQ(CookieHeaderValue(jar.Cookies("http://trade.taobao.com/x")), "t=parent; t=host");
}

// The domain is compared without regard to case, so "B.c" replaces the "b.c" cookie named "a"; the
// header then lists a before b.
TEST(JarTest, ACookieReplacesTheOneOfTheSameNameAndDomain) {
  Jar jar;
  jar.SetCookies("", {cookie("a", "1", "b.c")});
  jar.SetCookies("", {cookie("a", "2", "B.c"), cookie("b", "3", "b.c")});
  EXPECT_EQ(CookieHeaderValue(jar.Cookies("http://b.c/")), "a=2; b=3");
}

// A CR or LF in a name or a value drops the whole cookie, so no text can start a new header line.
TEST(JarTest, CookiesWithLineBreaksAreDropped) {
  Jar jar;
  jar.SetCookies("", {cookie("a", "1\r\nX-Injected: 1", "b.c"), cookie("b\n", "2", "b.c"),
                      cookie("c", "3\r", "b.c"), cookie("ok", "4", "b.c")});
  EXPECT_EQ(CookieHeaderValue(jar.Cookies("http://b.c/")), "ok=4");
}

// JarHost lower-cases scheme-less parts of the URL's host, keeps an explicit port, and gives an
// empty text for input it cannot read as a URL.
TEST(JarTest, HostIsLowerCaseWithItsPort) {
  EXPECT_EQ(JarHost("http://Trade.TaoBao.com/a?b=c"), "trade.taobao.com");
  EXPECT_EQ(JarHost("https://x.y:8443/"), "x.y:8443");
  EXPECT_EQ(JarHost("::"), "");
}

// A cookie with every attribute set, to check that each Set-Cookie attribute lands in its own
// field and the domain keeps its case.
HttpCookie fullCookie() {
  HttpCookie c = cookie("_tb_token_", "e3b", ".TaoBao.com");
  c.Path = "/";
  c.Expires = "Wed, 21 Oct 2015 07:28:00 GMT";
  c.MaxAge = 60;
  c.Secure = true;
  c.HttpOnly = true;
  return c;
}

struct SetCookieCase {
  const char* header;
  bool parsed;
  HttpCookie cookie;
};

class SetCookieTest : public ::testing::TestWithParam<SetCookieCase> {};

TEST_P(SetCookieTest, ParsesTheHeader) {
  const SetCookieCase& c = GetParam();
  std::optional<HttpCookie> cookie = ParseSetCookie(c.header);
  ASSERT_EQ(cookie.has_value(), c.parsed) << c.header;
  if (cookie) {
    EXPECT_EQ(*cookie, c.cookie) << c.header;
  }
}

// Blanks around the name and value are trimmed and a quoted value loses its quotes; the value
// keeps any later '='; attribute names are matched in either case; an unreadable Max-Age is
// ignored; an empty name, a missing '=' or an empty header gives no cookie.
INSTANTIATE_TEST_SUITE_P(
    Table, SetCookieTest,
    ::testing::Values(
        SetCookieCase{"a=1", true, cookie("a", "1")},
        SetCookieCase{"_tb_token_=e3b; Domain=.TaoBao.com; Path=/; HttpOnly; Secure; Max-Age=60; "
                      "Expires=Wed, 21 Oct 2015 07:28:00 GMT",
                      true, fullCookie()},
        SetCookieCase{" a = \"q r\" ;domain=b.c", true, cookie("a", "q r", "b.c")},
        SetCookieCase{"a=x=y", true, cookie("a", "x=y")},
        SetCookieCase{"a=; Max-Age=soon", true, cookie("a", "")}, SetCookieCase{"=1", false, {}},
        SetCookieCase{"novalue; Domain=b.c", false, {}}, SetCookieCase{"", false, {}}));

struct CookieStringCase {
  const char* text;
  std::vector<std::pair<std::string, std::string>> cookies;
};

class CookieStringTest : public ::testing::TestWithParam<CookieStringCase> {};

TEST_P(CookieStringTest, SplitsAtSemicolonBlankAndFirstEquals) {
  const CookieStringCase& c = GetParam();
  std::vector<HttpCookie> cookies = ParseCookieString("d", c.text);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const HttpCookie& cookie : cookies) {
    EXPECT_EQ(cookie.Domain, "d");
    pairs.emplace_back(cookie.Name, cookie.Value);
  }
  EXPECT_EQ(pairs, c.cookies) << c.text;
}

// Pairs split only at "; ", so "a=1;b=2" stays one value and extra blanks stay in the next name; a
// part without '=' has an empty value, and an empty text still gives one empty cookie.
INSTANTIATE_TEST_SUITE_P(
    Table, CookieStringTest,
    ::testing::Values(CookieStringCase{"a=1; b=2=3; c", {{"a", "1"}, {"b", "2=3"}, {"c", ""}}},
                      CookieStringCase{"a=1;b=2", {{"a", "1;b=2"}}},
                      CookieStringCase{"", {{"", ""}}},
                      CookieStringCase{" a=1;  b=2", {{" a", "1"}, {" b", "2"}}}));
}  // namespace
