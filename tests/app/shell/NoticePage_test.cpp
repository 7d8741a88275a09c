/*
 * Checks the fixed notice-page address and the filter that admits a navigation by its scheme and
 * host. Only http or https pass, compared without regard to case, and only to the exact www host
 * of the publisher.
 */
#include "app/shell/NoticePage.h"

#include <gtest/gtest.h>


TEST(NoticePage, AddressOfTheBuiltInVersion) {
  EXPECT_EQ(NoticePageUrl(), "https://www.tidewell2014.com/?m=Msg&a=show&ver=2006");
}

TEST(NoticePage, OnlyThePublishersHostOverTheWeb) {
  struct Case {
    const char* scheme;
    const char* host;
    bool allowed;
  };
  // Near misses are refused: a sibling subdomain, the bare domain, the host as the prefix of
  // another domain, every other scheme, and an empty scheme.
  const Case cases[] = {
      {"https", "www.tidewell2014.com", true},
      {"http", "www.tidewell2014.com", true},
      {"HTTPS", "WWW.Tidewell2014.com", true},
      {"https", "down.tidewell2014.com", false},
      {"https", "tidewell2014.com", false},
      {"https", "www.tidewell2014.com.evil.example", false},
      {"https", "evil.example", false},
      {"ftp", "www.tidewell2014.com", false},
      {"file", "", false},
      {"file", "www.tidewell2014.com", false},
      {"data", "", false},
      {"javascript", "", false},
      {"about", "", false},
      {"", "www.tidewell2014.com", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNoticeAddress(c.scheme, c.host), c.allowed) << c.scheme << "://" << c.host;
  }
}

