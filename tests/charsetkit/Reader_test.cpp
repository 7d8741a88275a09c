// The decoding Reader over sources that hand out a few bytes at a time.
#include "charsetkit/Reader.h"

#include <gtest/gtest.h>

#include <random>

#include "charsetkit/GBK.h"
#include "charsetkit/Utf8.h"
#include "tests/charsetkit/ByteStreams.h"

namespace {
Decoder gbk() { return *NewDecoder("gbk"); }

// The GBK step alone, without the fast path, as the reference for the Reader's behaviour.
Decoder gbkStepOnly() { return Decoder(decodeGBKRune); }

struct Drained {
  std::string text;
  std::vector<size_t> counts;  // of every call, the last one included
  IoError err;
};

Drained drain(Reader& reader, size_t areaSize) {
  Drained d;
  std::vector<uint8_t> area(areaSize);
  for (int calls = 0; calls < 1000000; ++calls) {
    IoResult got = reader.Read(area);
    d.counts.push_back(got.count);
    d.text.append(reinterpret_cast<const char*>(area.data()), got.count);
    if (got.err) {
      d.err = got.err;
      break;
    }
  }
  return d;
}

// GBK bytes with ASCII, two-byte codes, a supplementary pair and an unmapped code, and the
// UTF-8 they decode to.
const std::string kGBK =
    "a\xC4\xE3\xBA\xC3 \xFE\x51!\x80\xB0\xA1\x81\x7F"
    "end";
const std::string kUTF8 =
    "a你好 \xF0\xA0\x82\x87!\xEF\xBF\xBD啊\xEF\xBF\xBD\x7F"
    "end";

TEST(Reader, EmptySourceGivesEndOfInputAtOnce) {
  TrickleSource source("", 4);
  Reader reader = gbk().NewReader(source);
  std::array<uint8_t, 8> area{};
  IoResult got = reader.Read(area);
  EXPECT_EQ(got.count, 0u);
  EXPECT_TRUE(got.err.IsEndOfInput());
}

TEST(Reader, DecodesWhateverTheSourceAndAreaSizes) {
  for (size_t perRead : {1, 2, 3, 5, 4096}) {
    for (size_t areaSize : {4, 5, 7, 32768}) {
      TrickleSource source(kGBK, perRead);
      Reader reader = gbk().NewReader(source);
      Drained d = drain(reader, areaSize);
      EXPECT_EQ(d.text, kUTF8) << perRead << "/" << areaSize;
      EXPECT_TRUE(d.err.IsEndOfInput());
      EXPECT_EQ(d.counts.back(), 0u);  // the error never comes with data
    }
  }
}

TEST(Reader, LoneLeadByteAtTheEndBecomesOneReplacementChar) {
  for (size_t perRead : {1, 8}) {
    TrickleSource source("ab\xB0", perRead);
    Reader reader = gbk().NewReader(source);
    EXPECT_EQ(drain(reader, 16).text, "ab\xEF\xBF\xBD");
  }
}

TEST(Reader, AreaTooShortForTheNextCharacterConsumesNothing) {
  TrickleSource source("\xC4\xE3", 8);
  Reader reader = gbk().NewReader(source);
  std::array<uint8_t, 2> small{};
  IoResult got = reader.Read(small);
  EXPECT_EQ(got.count, 0u);
  EXPECT_FALSE(got.err);
  std::array<uint8_t, 4> enough{};
  got = reader.Read(enough);
  ASSERT_EQ(got.count, 3u);
  EXPECT_EQ(std::string(enough.begin(), enough.begin() + 3), "你");
}

TEST(Reader, EmptyAreaReportsTheKeptError) {
  TrickleSource source("a", 8);
  Reader reader = gbk().NewReader(source);
  EXPECT_FALSE(reader.Read({}).err);
  drain(reader, 8);
  EXPECT_TRUE(reader.Read({}).err.IsEndOfInput());
}

TEST(Reader, LargeAreaReplacesTheBufferAndFillsWithWholeCharacters) {
  std::string gbkText;
  for (int i = 0; i < 20000; ++i) gbkText += "\xC4\xE3";
  TrickleSource source(gbkText, gbkText.size());
  Reader reader = gbk().NewReader(source);
  EXPECT_EQ(reader.BufferSize(), Reader::kInitialBufferSize);
  std::vector<uint8_t> area(32768);
  IoResult got = reader.Read(area);
  EXPECT_EQ(reader.BufferSize(), 32768u);
  EXPECT_EQ(got.count, 32766u);  // 10,922 characters of three bytes
  EXPECT_FALSE(got.err);
  Drained rest = drain(reader, area.size());
  EXPECT_EQ(rest.text.size() + got.count, 60000u);
}

TEST(Reader, SourceFailureEndsReadingAfterTheBufferedBytes) {
  TrickleSource source("x\xC4\xE3\xBA", 2, IoError::Failure("connection lost"));
  Reader reader = gbk().NewReader(source);
  Drained d = drain(reader, 64);
  EXPECT_EQ(d.text, "x你\xEF\xBF\xBD");
  EXPECT_EQ(d.err.GetKind(), IoError::Kind::Failure);
  EXPECT_EQ(d.err.Message(), "connection lost");
  std::array<uint8_t, 8> area{};
  IoResult again = reader.Read(area);
  EXPECT_EQ(again.count, 0u);
  EXPECT_EQ(again.err.Message(), "connection lost");
}

// A decoder with a mark byte (0x0E, consumed without a character) and three-byte
// characters ("#" and two letters), each other byte standing for itself.
Decoder markAndTriplets() {
  return Decoder([](std::span<const uint8_t> in) -> DecodeResult {
    if (in.empty()) return {0, 0, StatusNoRoom};
    if (in[0] == 0x0E) return {0, 1, StatusStateOnly};
    if (in[0] != '#') return {in[0], 1, StatusSuccess};
    if (in.size() < 3) return {0, 0, StatusNoRoom};
    return {char32_t(0x100 + in[1] + in[2]), 3, StatusSuccess};
  });
}

TEST(Reader, StateOnlyStepsProduceNothing) {
  TrickleSource source(
      "a\x0E\x0E"
      "b\x0E",
      1);
  Reader reader = markAndTriplets().NewReader(source);
  EXPECT_EQ(drain(reader, 8).text, "ab");
}

TEST(Reader, IncompleteCharacterAtTheEndBecomesExactlyOneReplacementChar) {
  for (size_t perRead : {1, 2, 16}) {
    TrickleSource source("z#AA#B", perRead);
    Reader reader = markAndTriplets().NewReader(source);
    std::string expected = "z";
    char utf8[4];
    expected.append(utf8, EncodeUtf8(0x100 + 'A' + 'A', reinterpret_cast<uint8_t*>(utf8)));
    EXPECT_EQ(drain(reader, 8).text, expected + "\xEF\xBF\xBD") << perRead;
  }
}

// The fast path must give exactly what the step loop gives, call by call.
TEST(Reader, FastPathAgreesWithTheStepLoop) {
  std::mt19937 random(20240601);
  std::uniform_int_distribution<int> byte(0, 255), kind(0, 3);
  for (int round = 0; round < 200; ++round) {
    std::string input;
    const size_t length = random() % 600;
    for (size_t i = 0; i < length; ++i) {
      // Mostly ASCII and GBK leads, so two-byte codes and their edges are frequent.
      const int k = kind(random);
      input.push_back(static_cast<char>(k == 0 ? byte(random) & 0x7F : byte(random) | 0x80));
    }
    const size_t perRead = 1 + random() % 50;
    const size_t areaSize = 4 + random() % 40;  // room for any character
    TrickleSource fastSource(input, perRead), stepSource(input, perRead);
    Reader fast = gbk().NewReader(fastSource);
    Reader step = gbkStepOnly().NewReader(stepSource);
    Drained a = drain(fast, areaSize), b = drain(step, areaSize);
    ASSERT_EQ(a.text, b.text) << "round " << round;
    ASSERT_EQ(a.counts, b.counts) << "round " << round;
  }
}
}  // namespace
