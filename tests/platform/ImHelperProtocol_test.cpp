/*
 * Checks the length-prefixed frame format. FrameWriter chains numbers and texts behind a four-byte
 * length, and FrameReader reads them back in the same order. Each read returns false on a short
 * body without moving its position or touching its output. Also checks SameBytes, the layout of
 * ProofMessage for the two roles, and the exact form IsSecret accepts.
 */
#include "platform/ImHelperProtocol.h"

#include <gtest/gtest.h>

#include <string>

using imhelper::FrameReader;
using imhelper::FrameWriter;

namespace {
// Drops the four-byte length that Frame puts in front of the body.
std::string Body(const FrameWriter& writer) { return writer.Frame().substr(4); }
}  // namespace

TEST(ImHelperProtocol, FieldsComeBackAsWritten) {
  FrameWriter writer;
  // Covers the extremes: zero, the largest 64-bit value, an empty text, and UTF-8 with CR and LF,
  // which must all pass through unchanged.
  writer.Number(0).Number(0xFFFFFFFFFFFFFFFFull).Text("").Text("阿里旺旺\r\n").Number(0x40000000);
  std::string frame = writer.Frame();
  auto length = imhelper::FrameLength(reinterpret_cast<const unsigned char*>(frame.data()));
  ASSERT_EQ(length, frame.size() - 4);
  FrameReader reader(std::string_view(frame).substr(4));
  // Each output starts at some other value, so every check proves that the read wrote it.
  std::uint64_t a = 1, b = 0, c = 0;
  std::string empty = "x", text;
  EXPECT_TRUE(reader.Number(a) && reader.Number(b) && reader.Text(empty) && reader.Text(text) &&
              reader.Number(c));
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 0xFFFFFFFFFFFFFFFFull);
  EXPECT_EQ(empty, "");
  EXPECT_EQ(text, "阿里旺旺\r\n");
  EXPECT_EQ(c, 0x40000000u);
  EXPECT_TRUE(reader.AtEnd());
}

struct CutCase {
  const char* name;
  size_t keep;  // bytes of the body that arrive
};

class TruncatedFrame : public testing::TestWithParam<CutCase> {};

TEST_P(TruncatedFrame, ReadsFailWithoutGoingPastTheEnd) {
  std::string body = Body(FrameWriter().Number(7).Text("text"));
  // The body is an 8-byte number, an 8-byte text length and 4 text bytes, 20 bytes in all. A cut
  // at 18, for example, reads 7, then finds a length of 4 with only 2 bytes left. In every cut,
  // text keeps "kept", and with fewer than 8 bytes, number keeps 0.
  FrameReader reader(std::string_view(body).substr(0, GetParam().keep));
  std::uint64_t number = 0;
  std::string text = "kept";
  bool whole = reader.Number(number) && reader.Text(text);
  EXPECT_FALSE(whole);
  if (GetParam().keep < 8) {
    EXPECT_EQ(number, 0u);
  }
  EXPECT_EQ(text, "kept");
}

INSTANTIATE_TEST_SUITE_P(Cuts, TruncatedFrame,
                         testing::Values(CutCase{"Empty", 0}, CutCase{"HalfANumber", 4},
                                         CutCase{"NoTextLength", 8},
                                         CutCase{"HalfATextLength", 12},
                                         CutCase{"TextCutShort", 18}),
                         [](const testing::TestParamInfo<CutCase>& info) {
                           return info.param.name;
                         });

TEST(ImHelperProtocol, ATextLongerThanItsFrameIsRefused) {
  // The number 1000 is written where a text length goes, followed by only 5 bytes. Text must
  // refuse it, and reading the same place as a number shows that the position did not move.
  std::string body = Body(FrameWriter().Number(1000)) + "short";
  FrameReader reader(body);
  std::string text;
  EXPECT_FALSE(reader.Text(text));
  std::uint64_t size = 0;
  EXPECT_TRUE(reader.Number(size)) << "a failed read leaves the position alone";
  EXPECT_EQ(size, 1000u);
}

TEST(ImHelperProtocol, ProofsCompareWhole) {
  EXPECT_TRUE(imhelper::SameBytes("0123abcd", "0123abcd"));
  // A difference in the last byte and a difference in length must both make the bytes unequal.
  EXPECT_FALSE(imhelper::SameBytes("0123abcd", "0123abce"));
  EXPECT_FALSE(imhelper::SameBytes("0123abcd", "0123abc"));
  EXPECT_FALSE(imhelper::SameBytes("", "0"));
}

TEST(ImHelperProtocol, TheTwoRolesProveOverDifferentMessages) {
  std::string program(imhelper::kNonceBytes, 'p'), helper(imhelper::kNonceBytes, 'h');
  std::string ofHelper = imhelper::ProofMessage(imhelper::Role::Helper, program, helper);
  std::string ofProgram = imhelper::ProofMessage(imhelper::Role::Program, program, helper);
  EXPECT_NE(ofHelper, ofProgram);
  // The nonces come last in the message, the program's before the helper's.
  EXPECT_TRUE(ofHelper.ends_with(program + helper));
  EXPECT_NE(imhelper::ProofMessage(imhelper::Role::Helper, helper, program), ofHelper)
      << "the nonces keep their places";
}

struct SecretCase {
  const char* name;
  std::string text;
  bool secret;
};

class SecretForm : public testing::TestWithParam<SecretCase> {};

TEST_P(SecretForm, OnlySixtyFourLowerCaseHexDigitsAreASecret) {
  EXPECT_EQ(imhelper::IsSecret(GetParam().text), GetParam().secret);
}

// Each false case misses the form in one way: length, case, a non-hex digit, a trailing newline or
// emptiness.
INSTANTIATE_TEST_SUITE_P(
    Texts, SecretForm,
    testing::Values(SecretCase{"Digits", std::string(32, '0') + std::string(32, 'f'), true},
                    SecretCase{"Short", std::string(63, 'a'), false},
                    SecretCase{"Long", std::string(65, 'a'), false},
                    SecretCase{"UpperCase", std::string(64, 'A'), false},
                    SecretCase{"NotHex", std::string(63, 'a') + "g", false},
                    SecretCase{"WithNewline", std::string(63, 'a') + "\n", false},
                    SecretCase{"Empty", "", false}),
    [](const testing::TestParamInfo<SecretCase>& info) { return info.param.name; });
