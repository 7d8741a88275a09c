// The encoding Writer: invalid UTF-8, sequences split between writes, target errors, and
// encoders that need more room or write shift bytes.
#include "charsetkit/Writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

#include "charsetkit/GBK.h"
#include "tests/charsetkit/ByteStreams.h"

namespace {
Encoder gbk() { return *NewEncoder("gbk"); }

std::string encodeAll(const Encoder& encoder, std::string_view utf8) {
  CollectingTarget target;
  Writer writer = encoder.NewWriter(target);
  IoResult r = writer.Write(Bytes(utf8));
  EXPECT_EQ(r.count, utf8.size());
  EXPECT_FALSE(r.err);
  return target.Text();
}

TEST(Writer, EncodesUTF8AndSubstitutesEachInvalidByte) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"你好", "\xC4\xE3\xBA\xC3"},
      {"a\xFF"
       "b",
       "a\x1A"
       "b"},                                     // a stray byte between two letters
      {"\x80\xBF", "\x1A\x1A"},                  // stray continuation bytes
      {"\xC0\x80", "\x1A\x1A"},                  // overlong form
      {"\xE0\x80\x80", "\x1A\x1A\x1A"},          // overlong form
      {"\xED\xA0\x80", "\x1A\x1A\x1A"},          // an encoded surrogate
      {"\xF4\x90\x80\x80", "\x1A\x1A\x1A\x1A"},  // above U+10FFFF
      {"\xE4\xBD"
       "a",
       "\x1A\x1A"
       "a"},                     // cut short by a byte that does not continue
      {"\xF8\x80", "\x1A\x1A"},  // no lead byte of a sequence
      {"\xEF\xBF\xBD", "\x1A"},  // U+FFFD itself has no code
      {"¥・€", "\x1A\x1A\xA2\xE3"},
      {"\xF0\xA0\x82\x87\xF0\x9F\x98\x80", "\xFE\x51\x1A"},  // a supplementary pair, an emoji
      {"\xEE\x9E\x8D", "\xA6\xD9"},                          // U+E78D, a legacy encoding
  };
  for (const auto& [utf8, expected] : cases) EXPECT_EQ(encodeAll(gbk(), utf8), expected) << utf8;
}

TEST(Writer, IncompleteSequenceAtTheEndIsKeptForTheNextWrite) {
  CollectingTarget target;
  Writer writer = gbk().NewWriter(target);
  IoResult r = writer.Write(Bytes("a\xE4\xBD"));  // "a" and two bytes of "你"
  EXPECT_EQ(r.count, 3u);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(target.Text(), "a");
  r = writer.Write(Bytes("\xA0z"));
  EXPECT_EQ(r.count, 2u);
  EXPECT_EQ(target.Text(), "a\xC4\xE3z");
}

TEST(Writer, SplitsAtEveryPositionGiveTheSameBytes) {
  const std::string text = "价格：¥99 \xF0\xA0\x82\x87 ok\xFF 元";
  const std::string whole = encodeAll(gbk(), text);
  for (size_t chunk = 1; chunk <= 5; ++chunk) {
    CollectingTarget target;
    Writer writer = gbk().NewWriter(target);
    for (size_t at = 0; at < text.size(); at += chunk) {
      writer.Write(Bytes(std::string_view(text).substr(at, chunk)));
    }
    EXPECT_EQ(target.Text(), whole) << chunk;
  }
}

TEST(Writer, TargetErrorComesBackWithTheTargetsCount) {
  CollectingTarget target(1);
  Writer writer = gbk().NewWriter(target);
  IoResult r = writer.Write(Bytes("你\xE5"));  // "你" and the first byte of "好"
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.err.GetKind(), IoError::Kind::Failure);
  EXPECT_EQ(target.Text(), "\xC4");
  // The tail is held as if the write had gone through.
  target.SetCapacity(std::string::npos);
  r = writer.Write(Bytes("\xA5\xBD"));
  EXPECT_EQ(r.count, 2u);
  EXPECT_FALSE(r.err);
  EXPECT_EQ(target.Text(), "\xC4\xBA\xC3");
}

// An encoder that writes each character as eight bytes "<XXXXXX>", more than the Writer's
// first encode area holds.
Encoder wide() {
  return Encoder([](std::span<uint8_t> out, char32_t c) -> EncodeResult {
    if (out.size() < 8) return {0, StatusNoRoom};
    snprintf(reinterpret_cast<char*>(out.data()), 9, "<%06X>", unsigned(c));
    return {8, StatusSuccess};
  });
}

TEST(Writer, EncodeAreaGrowsWhenTheEncoderNeedsRoom) {
  EXPECT_EQ(encodeAll(wide(), "ab你"), "<000061><000062><004F60>");
}

// A stateful encoder: a shift byte 0x0E before the first non-ASCII character of a run,
// 0x0F before the first ASCII character after it.
Encoder shifting() {
  auto shifted = std::make_shared<bool>(false);
  return Encoder([shifted](std::span<uint8_t> out, char32_t c) -> EncodeResult {
    if (out.empty()) return {0, StatusNoRoom};
    const bool wide = c >= 0x80;
    if (wide != *shifted) {
      *shifted = wide;
      out[0] = wide ? 0x0E : 0x0F;
      return {1, StatusStateOnly};
    }
    out[0] = static_cast<uint8_t>(c);
    return {1, StatusSuccess};
  });
}

TEST(Writer, StateOnlyStepsAreFollowedByTheSameCharacter) {
  EXPECT_EQ(encodeAll(shifting(), "a\xC3\xA9\xC3\xA8z"), "a\x0E\xE9\xE8\x0Fz");
}

// The fast path must give exactly what the step loop gives.
TEST(Writer, FastPathAgreesWithTheStepLoop) {
  std::mt19937 random(7);
  const std::string pieces[] = {"a",
                                "Z",
                                " ",
                                "你",
                                "好",
                                "¥",
                                "€",
                                "\xF0\xA0\x82\x87",
                                "\xF0\x9F\x98\x80",
                                "\xFF",
                                "\xE4\xBD",
                                "\x80",
                                "\xEF\xBF\xBD",
                                "\xC2\xA0",
                                "\xED\xA0\x80"};
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t count = random() % 60;
    for (size_t i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    const size_t chunk = 1 + random() % 20;
    CollectingTarget fastTarget, stepTarget;
    Writer fast = gbk().NewWriter(fastTarget);
    Writer step = Encoder(encodeGBKRune).NewWriter(stepTarget);
    for (size_t at = 0; at < text.size(); at += chunk) {
      const auto part = Bytes(std::string_view(text).substr(at, chunk));
      ASSERT_EQ(fast.Write(part).count, step.Write(part).count);
      ASSERT_EQ(fastTarget.Text(), stepTarget.Text()) << "round " << round;
    }
  }
}
}  // namespace
