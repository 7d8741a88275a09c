// UTF-8 decoding by the standard rules and the incomplete-tail test of the Writer.
#include "charsetkit/Utf8.h"

#include <gtest/gtest.h>

#include "tests/charsetkit/ByteStreams.h"

namespace {
// Each invalid or cut-short sequence gives the replacement character and consumes one byte, so
// "\xE4\xBD" followed by "a" takes only 0xE4 and the next step starts at 0xBD. Empty input
// consumes nothing, so callers have to stop on empty input themselves.
TEST(Utf8, DecodesValidSequencesAndRejectsInvalidBytesOneAtATime) {
  struct Case {
    std::string bytes;
    char32_t rune;
    size_t size;
  };
  const Case cases[] = {
      {"", kReplacementChar, 0},
      {"A", 'A', 1},
      {"\xC2\x80", 0x80, 2},
      {"\xDF\xBF", 0x7FF, 2},
      {"\xE0\xA0\x80", 0x800, 3},
      {"\xED\x9F\xBF", 0xD7FF, 3},
      {"\xEF\xBF\xBF", 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
      {"\x80", kReplacementChar, 1},
      {"\xC1\xBF", kReplacementChar, 1},          // overlong
      {"\xE0\x9F\xBF", kReplacementChar, 1},      // overlong
      {"\xED\xA0\x80", kReplacementChar, 1},      // surrogate
      {"\xF0\x8F\xBF\xBF", kReplacementChar, 1},  // overlong
      {"\xF4\x90\x80\x80", kReplacementChar, 1},  // above U+10FFFF
      {"\xF5\x80\x80\x80", kReplacementChar, 1},
      {"\xE4\xBD", kReplacementChar, 1},  // cut short by the end
      {"\xE4\xBD"
       "a",
       kReplacementChar, 1},
      {"\xFF", kReplacementChar, 1},
  };
  for (const Case& c : cases) {
    const Utf8Char got = DecodeUtf8(Bytes(c.bytes));
    EXPECT_EQ(got.rune, c.rune) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.size, c.size) << testing::PrintToString(c.bytes);
  }
}

// True only when a lead byte announces more bytes than remain and every byte after it is a
// continuation byte. 0xC0 and 0xF7 count, since only the length is judged; "\xE4a" and 0xF8 do
// not. The Writer keeps such a tail for its next write.
TEST(Utf8, IncompleteMeansAnnouncedLengthNotReachedWithOnlyContinuationBytes) {
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {"a", false},
      {"\xC3", true},
      {"\xE4", true},
      {"\xE4\xBD", true},
      {"\xF0\xA0\x82", true},
      {"\xF7\x80", true},
      {"\xC0", true},
      {"\xE4\xBD\xA0", false},
      {"\xE4"
       "a",
       false},
      {"\xF8", false},
      {"\x80", false},
  };
  for (const auto& [bytes, incomplete] : cases) {
    EXPECT_EQ(IsIncompleteUtf8(Bytes(bytes)), incomplete) << testing::PrintToString(bytes);
  }
}

// Each value from U+0000 to U+10FFFF at the length edges must decode back to itself, with the byte
// count that Utf8Length gives.
TEST(Utf8, EncodesEveryValueAndReplacesTheOnesThatAreNoCharacters) {
  for (char32_t c : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF}, char32_t{0x800},
                     char32_t{0xFFFF}, char32_t{0x10000}, char32_t{0x10FFFF}}) {
    uint8_t out[4];
    const size_t n = EncodeUtf8(c, out);
    EXPECT_EQ(n, Utf8Length(c));
    const Utf8Char back = DecodeUtf8(std::span<const uint8_t>(out, n));
    EXPECT_EQ(back.rune, c);
    EXPECT_EQ(back.size, n);
  }
  // Surrogates and values above U+10FFFF still encode, as the three replacement-character bytes EF
  // BF BD, and Utf8Length reports that same length for them.
  for (char32_t c : {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}}) {
    uint8_t out[4];
    ASSERT_EQ(EncodeUtf8(c, out), Utf8Length(c));
    EXPECT_EQ(DecodeUtf8(std::span<const uint8_t>(out, 3)).rune, kReplacementChar);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 3), "\xEF\xBF\xBD");
  }
}
}  // namespace
