#include "basekit/Base64.h"

#include <gtest/gtest.h>

// The test vectors of RFC 4648, and bytes that take the alphabet's last two characters.
TEST(Base64, EncodesTheStandardVectorsWithPadding) {
  struct Case {
    std::string bytes;
    std::string text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xfb\xff\x00", 3), "+/8A"},
  };
  for (const Case& c : cases) EXPECT_EQ(Base64(c.bytes), c.text) << c.text;
}
