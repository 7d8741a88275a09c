/*
 * Checks that IsChatLink accepts each link built as ChatLinkFront, the query-escaped buyer, then
 * ChatLinkBack. It must reject any other text, such as another scheme, host, user-info part or
 * path, trailing text, an unescaped character in the buyer part, a malformed escape or an empty
 * string.
 */
#include "channels/ChatLinkForm.h"

#include <gtest/gtest.h>

#include "basekit/UrlEscape.h"

namespace {
// Builds the link in that shape; as the expected string below shows, QueryEscape turns a blank
// into "+".
std::string LinkFor(const std::string& buyer) {
  return ChatLinkFront() + QueryEscape(buyer) + ChatLinkBack();
}

TEST(ChatLinkForm, TheLinksTheDeliverySendsAreChatLinks) {
  // The buyers cover Chinese text, query delimiters, characters already valid in a query, and an
  // empty name.
  for (const std::string buyer : {"buyer", "买家 小王", "a&b=c?d#e", "%41~._-", ""}) {
    EXPECT_TRUE(IsChatLink(LinkFor(buyer))) << LinkFor(buyer);
  }
  EXPECT_EQ(LinkFor("tb 1"),
            "http://www.taobao.com/webww/?ver=1&&touid=cntaobaotb+1&siteid=cntaobao&status=1");
}

// The name becomes the test's name through the lambda passed to INSTANTIATE_TEST_SUITE_P, so it
// must be a valid identifier.
struct Refused {
  const char* name;
  std::string link;
};

class NotAChatLink : public testing::TestWithParam<Refused> {};

TEST_P(NotAChatLink, IsRefused) { EXPECT_FALSE(IsChatLink(GetParam().link)); }

// Each refused link differs from a valid one in a single way: a raw character QueryEscape would
// have escaped, lower-case hex in an escape, or an escape with only one digit.
INSTANTIATE_TEST_SUITE_P(
    Links, NotAChatLink,
    testing::Values(
        Refused{"AWindowsPath", "Z:\\tmp\\pwn.bat"},
        Refused{"AFileLink", "file:///tmp/pwn.bat"},
        Refused{"AnotherScheme", "https://www.taobao.com/webww/?ver=1&&touid=cntaobaob&siteid=cntaobao&status=1"},
        Refused{"AnotherHost", "http://www.taobao.com.evil.example/webww/?ver=1&&touid=cntaobaob&siteid=cntaobao&status=1"},
        Refused{"UserInfoBeforeTheHost", "http://www.taobao.com@evil.example/webww/?ver=1&&touid=cntaobaob&siteid=cntaobao&status=1"},
        Refused{"AnotherPath", "http://www.taobao.com/other/?ver=1&&touid=cntaobaob&siteid=cntaobao&status=1"},
        Refused{"MoreAfterTheEnd", LinkFor("b") + "&next=http://evil.example/"},
        Refused{"AnUnescapedAmpersand", ChatLinkFront() + "b&x=1" + ChatLinkBack()},
        Refused{"ABlank", ChatLinkFront() + "b c" + ChatLinkBack()},
        Refused{"AQuote", ChatLinkFront() + "b\"c" + ChatLinkBack()},
        Refused{"ABackslash", ChatLinkFront() + "b\\c" + ChatLinkBack()},
        Refused{"ALowerCaseEscape", ChatLinkFront() + "%e4" + ChatLinkBack()},
        Refused{"AnEscapeCutShort", ChatLinkFront() + "b%4" + ChatLinkBack()},
        Refused{"ALineBreak", ChatLinkFront() + "b\nc" + ChatLinkBack()},
        Refused{"Empty", ""}),
    [](const testing::TestParamInfo<Refused>& info) { return info.param.name; });
}  // namespace
