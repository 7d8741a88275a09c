// The login window's addresses: where it opens, the two where it closes itself, and the form
// in which navigation addresses are logged, and where the window stands over the main window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "service/LoginWindow.h"

namespace {

// The redirect target is expected percent-encoded, with ":" as %3A and "/" as %2F, so any change
// in how the redirect is encoded fails this comparison.
TEST(LoginAddressTest, LoginPageSendsTheBrowserOnToThePersonalHost) {
  EXPECT_EQ(LoginAddress(),
            "https://login.taobao.com/member/login.jhtml?style=mini_top&TPL_redirect_url="
            "http%3A%2F%2Fi.taobao.com%2F");
}

// Only the two listed home pages close the window. Each false case differs from a true one in a
// single part: a query, a fragment, an empty "?", the https scheme, an ".html" suffix, the path,
// the host, an explicit :80, a leading space, or the empty string.
TEST(LoginAddressTest, ClosesOnlyAtTheExactHomePages) {
  struct Case {
    std::string address;
    bool closes;
  };
  const std::vector<Case> cases = {
      {"http://i.taobao.com/my_taobao.htm", true},
      {"http://mai.taobao.com/seller_admin.htm", true},
      {"http://i.taobao.com/my_taobao.htm?x=1", false},
      {"http://i.taobao.com/my_taobao.htm#top", false},
      {"http://i.taobao.com/my_taobao.htm?", false},
      {"https://i.taobao.com/my_taobao.htm", false},
      {"https://mai.taobao.com/seller_admin.htm", false},
      {"http://i.taobao.com/my_taobao.html", false},
      {"http://i.taobao.com/", false},
      {"http://mai.taobao.com/my_taobao.htm", false},
      {"http://i.taobao.com:80/my_taobao.htm", false},
      {" http://i.taobao.com/my_taobao.htm", false},
      {"", false},
  };
  // The address is streamed after the check so that a failure names the case that broke.
  for (const Case& c : cases) EXPECT_EQ(ClosesLoginWindow(c.address), c.closes) << c.address;
}

TEST(LoginAddressTest, LoggedAddressesLoseQueryAndFragment) {
  struct Case {
    std::string address, logged;
  };
  const std::vector<Case> cases = {
      {"https://login.taobao.com/member/login.jhtml?style=mini_top&token=s3cr3t",
       "https://login.taobao.com/member/login.jhtml"},
      {"http://i.taobao.com/my_taobao.htm#sid=1", "http://i.taobao.com/my_taobao.htm"},
      {"http://a.b/p#frag?x=1", "http://a.b/p"},
      {"http://a.b/p?x=1#frag", "http://a.b/p"},
      {"http://i.taobao.com/my_taobao.htm", "http://i.taobao.com/my_taobao.htm"},
      {"about:blank", "about:blank"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressForLog(c.address), c.logged) << c.address;
}

TEST(LoginAddressTest, EveryAddressInALoggedTextLosesQueryAndFragment) {
  struct Case {
    std::string text, logged;
  };
  // Inside free text, an address's query or fragment runs to the next space, quote or bracket, and
  // that delimiter stays. So ":12:3" goes with "?token=s3cr3t", while the closing quote and
  // parenthesis survive. A '?' or '#' with no scheme before it, as in "none#here", is left alone.
  const std::vector<Case> cases = {
      {"Uncaught TypeError at https://login.taobao.com/a.js?token=s3cr3t:12:3",
       "Uncaught TypeError at https://login.taobao.com/a.js"},
      {"from \"http://a.b/p?x=1\" to 'http://c.d/q#sid=2', then (https://e.f/?k=v)",
       "from \"http://a.b/p\" to 'http://c.d/q', then (https://e.f/)"},
      {"http://a.b/p?x=1 http://c.d/ ws://g.h/s?t=1", "http://a.b/p http://c.d/ ws://g.h/s"},
      {"no address? none#here", "no address? none#here"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(AddressesForLog(c.text), c.logged) << c.text;
}

}  // namespace

namespace {

// The origin is the owner's origin plus half the size difference, halved towards zero. For
// example, 100 + (800 − 300) / 2 gives 350. For a window larger than its owner, 10 + (201 − 300) /
// 2 = 10 − 49 = −39; rounding down instead would give −40.
TEST(CentredOverTest, Table) {
  struct Case {
    int ownerX, ownerY, ownerWidth, ownerHeight, width, height;
    WindowOrigin origin;
  };
  const std::vector<Case> cases = {
      {100, 50, 800, 600, 300, 300, {350, 200}},
      {100, 50, 801, 601, 300, 300, {350, 200}},  // remainders dropped
      {0, 0, 300, 300, 300, 300, {0, 0}},
      {10, 10, 200, 100, 300, 300, {-40, -90}},  // larger than the owner
      {10, 10, 201, 101, 300, 300, {-39, -89}},  // halving towards zero
      {-500, -20, 800, 600, 300, 300, {-250, 130}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CentredOver(c.ownerX, c.ownerY, c.ownerWidth, c.ownerHeight, c.width, c.height),
              c.origin)
        << c.ownerX << "," << c.ownerY << " " << c.ownerWidth << "x" << c.ownerHeight;
  }
}

}  // namespace
