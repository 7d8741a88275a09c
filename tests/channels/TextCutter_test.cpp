/*
 * Checks CutText on a table of texts: each case gives the byte sizes of the pieces it expects, and
 * the pieces must join back to the input. A second test checks that no piece of a mixed text
 * starts inside a UTF-8 character.
 */
#include "channels/TextCutter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
String Repeat(const String& unit, size_t times) {
  String text;
  for (size_t i = 0; i < times; ++i) text += unit;
  return text;
}

// Byte sizes of the pieces in order, so a case can state its cut as numbers such as {400, 1}.
std::vector<size_t> Sizes(const StringArray& pieces) {
  std::vector<size_t> sizes;
  for (const String& piece : pieces) sizes.push_back(piece.size());
  return sizes;
}

struct CutCase {
  const char* name;
  String text;
  std::vector<size_t> sizes;
};

class TextCutterTable : public testing::TestWithParam<CutCase> {};
}  // namespace

TEST_P(TextCutterTable, CutsIntoPiecesThatJoinBackToTheText) {
  const CutCase& c = GetParam();
  StringArray pieces = CutText(c.text);
  EXPECT_EQ(Sizes(pieces), c.sizes);
  EXPECT_EQ(pieces.Implode(""), c.text);
}

// Pieces stay within 400 bytes and never split a character: 134 three-byte characters are 402
// bytes, so 399 fit; 396 ASCII bytes plus a four-byte character end exactly at 400.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextCutterTable,
    testing::Values(CutCase{"Empty", "", {0}}, CutCase{"Short", "abc", {3}},
                    CutCase{"Ascii400", Repeat("a", 400), {400}},
                    CutCase{"Ascii401", Repeat("a", 401), {400, 1}},
                    CutCase{"Ascii800", Repeat("a", 800), {400, 400}},
                    // Three bytes each: 133 characters fit, the 134th goes on.
                    CutCase{"Chinese134", Repeat("码", 134), {399, 3}},
                    CutCase{"Chinese133", Repeat("码", 133), {399}},
                    // A four-byte character on bytes 398..401 is not split.
                    CutCase{"FourByteAtBoundary", Repeat("a", 398) + "😀" + "b", {398, 5}},
                    CutCase{"FourByteEndingAtBoundary", Repeat("a", 396) + "😀" + "b", {400, 1}},
                    CutCase{"TwoByteAtBoundary", Repeat("a", 399) + "é", {399, 2}},
                    // Invalid bytes: only continuation bytes, the cut still moves on.
                    CutCase{"ContinuationBytes", Repeat("\x80", 900), {400, 400, 100}},
                    CutCase{"LoneLeadBytes", Repeat("\xE4", 401), {400, 1}}),
    [](const testing::TestParamInfo<CutCase>& info) { return info.param.name; });

TEST(TextCutter, NoPieceEndsInsideACharacter) {
  String text = Repeat("发货信息😀é", 80);
  for (const String& piece : CutText(text)) {
    ASSERT_LE(piece.size(), 400u);
    ASSERT_FALSE(piece.empty());
    // A byte whose top two bits are 10 is a continuation byte, so a piece starting with one was
    // cut inside a character.
    EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80) << "piece starts mid-character";
  }
}
