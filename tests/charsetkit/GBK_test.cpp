// The GBK steps and tables over every two-byte code and every character.
#include "charsetkit/GBK.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "charsetkit/GBKTable.h"
#include "charsetkit/Utf8.h"

namespace {
// With these ranges there are 126 leads and 63 + 127 = 190 trails, so 126 × 190 = 23,940 two-byte
// codes; 0x7F and 0xFF are never trails.
bool isLead(unsigned b) { return b >= 0x81 && b <= 0xFE; }
bool isTrail(unsigned b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }
bool isPrivateUse(char32_t c) { return c >= 0xE000 && c <= 0xF8FF; }

DecodeResult decodeCode(unsigned code) {
  // The high byte comes first. Below 0x8000 that byte is ASCII and decodes alone, so the low byte
  // is never looked at.
  const std::array<uint8_t, 2> bytes{static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
  return decodeGBKRune(bytes);
}

// The code a character encodes to, 0x1A for the substitute, or the ASCII byte itself.
unsigned encodeChar(char32_t c, EncodeResult* result = nullptr) {
  std::array<uint8_t, 2> out{};
  const EncodeResult r = encodeGBKRune(out, c);
  if (result) *result = r;
  // A two-byte result is joined back into one number, so U+554A gives 0xB0, 0xA1 and returns
  // 0xB0A1. A one-byte result returns just that byte.
  return r.size == 2 ? unsigned(out[0]) << 8 | out[1] : out[0];
}

// The 24 codes whose private-use point of the 2000 edition still encodes to them.
const std::map<unsigned, std::pair<char32_t, char32_t>> kLegacy = {
    {0xA6D9, {0xFE10, 0xE78D}},  {0xA6DA, {0xFE12, 0xE78E}},  {0xA6DB, {0xFE11, 0xE78F}},
    {0xA6DC, {0xFE13, 0xE790}},  {0xA6DD, {0xFE14, 0xE791}},  {0xA6DE, {0xFE15, 0xE792}},
    {0xA6DF, {0xFE16, 0xE793}},  {0xA6EC, {0xFE17, 0xE794}},  {0xA6ED, {0xFE18, 0xE795}},
    {0xA6F3, {0xFE19, 0xE796}},  {0xFE51, {0x20087, 0xE816}}, {0xFE52, {0x20089, 0xE817}},
    {0xFE53, {0x200CC, 0xE818}}, {0xFE59, {0x9FB4, 0xE81E}},  {0xFE61, {0x9FB5, 0xE826}},
    {0xFE66, {0x9FB6, 0xE82B}},  {0xFE67, {0x9FB7, 0xE82C}},  {0xFE6C, {0x215D7, 0xE831}},
    {0xFE6D, {0x9FB8, 0xE832}},  {0xFE76, {0x2298F, 0xE83B}}, {0xFE7E, {0x9FB9, 0xE843}},
    {0xFE90, {0x9FBA, 0xE854}},  {0xFE91, {0x241FE, 0xE855}}, {0xFEA0, {0x9FBB, 0xE864}},
};

TEST(GBKTable, EveryTwoByteCodeOfTheLeadAndTrailRangesDecodesAndNoOtherDoes) {
  size_t decoded = 0, inPlane = 0, privateUse = 0;
  std::set<char32_t> seen;
  for (unsigned code = 0; code < 0x10000; ++code) {
    const unsigned lead = code >> 8, trail = code & 0xFF;
    const DecodeResult d = decodeCode(code);
    // Covers codes 0x0000–0x7FFF: only the first byte is consumed, and the rune equals it.
    if (lead < 0x80) {
      EXPECT_EQ(d.rune, lead);
      EXPECT_EQ(d.size, 1u);
      EXPECT_EQ(d.status, StatusSuccess);
    } else if (isLead(lead) && isTrail(trail)) {
      // An ASSERT, so the first unmapped code ends the test instead of piling up thousands of
      // failures.
      ASSERT_EQ(d.status, StatusSuccess) << std::hex << code;
      EXPECT_EQ(d.size, 2u);
      EXPECT_NE(d.rune, 0u);
      // Distinct runes mean no two codes share a character, which the round-trip tests below
      // depend on.
      EXPECT_TRUE(seen.insert(d.rune).second) << "decoded twice: " << std::hex << unsigned(d.rune);
      ++decoded;
      if (d.rune <= 0xFFFF) ++inPlane;
      if (isPrivateUse(d.rune)) ++privateUse;
    } else {
      // Covers leads 0x80 and 0xFF, and valid leads with a bad trail such as 0x817F. Size 1 means
      // only the lead is consumed, so the next step starts at the trail byte.
      EXPECT_EQ(d.rune, kReplacementChar) << std::hex << code;
      EXPECT_EQ(d.size, 1u);
      EXPECT_EQ(d.status, StatusInvalidChar);
    }
  }
  EXPECT_EQ(decoded, 23940u);
  // Six codes decode above U+FFFF; they are the six supplementary rows of TellingRows.
  EXPECT_EQ(inPlane, 23934u);
  // The three user areas of UserAreasMapOntoConsecutivePrivateUsePoints hold 564 + 658 + 672 =
  // 1,894 of these; the others, such as 0xA3A0, lie outside them.
  EXPECT_EQ(privateUse, 2043u);
}

TEST(GBKTable, FlatTablesHoldTheCountedEntries) {
  size_t decodeEntries = 0, encodeEntries = 0;
  for (size_t i = 0; i < kGBKTableSize; ++i) {
    decodeEntries += kGBKDecodeTable[i] != 0;
    encodeEntries += kGBKEncodeTable[i] != 0;
  }
  // Matches the in-plane count above, not the 23,940 decoded codes, so the six supplementary
  // decodes are not nonzero entries here.
  EXPECT_EQ(decodeEntries, 23934u);
  EXPECT_EQ(encodeEntries, 23958u);
  // ASCII slots stay zero, yet 'a' still encodes to itself in EncodeAreaSizes, so ASCII does not
  // come from this table.
  for (char32_t c = 0; c < 0x80; ++c) EXPECT_EQ(kGBKEncodeTable[c], 0) << unsigned(c);
}

TEST(GBKTable, EveryMappedCodeEncodesBackToItself) {
  // Starts at 0x8000 because lower codes decode one byte, whose rune encodes to one byte and never
  // back to the two-byte code.
  for (unsigned code = 0x8000; code < 0x10000; ++code) {
    const DecodeResult d = decodeCode(code);
    if (d.status != StatusSuccess) continue;
    EncodeResult e;
    EXPECT_EQ(encodeChar(d.rune, &e), code) << std::hex << code;
    EXPECT_EQ(e.status, StatusSuccess);
  }
}

TEST(GBKTable, EveryCharacterWithACodeDecodesBackExceptTheLegacyPoints) {
  std::map<char32_t, unsigned> legacyPoints;
  // Inverts kLegacy to map each private-use point to its code.
  for (const auto& [code, chars] : kLegacy) legacyPoints[chars.second] = code;
  size_t withCode = 0;
  // Runs over every value, surrogates included; any value without a code must give the one-byte
  // substitute.
  for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
    EncodeResult e;
    const unsigned code = encodeChar(c, &e);
    if (e.status == StatusInvalidChar) {
      EXPECT_EQ(code, kGBKSubstitute);
      EXPECT_EQ(e.size, 1u);
      continue;
    }
    ASSERT_EQ(e.status, StatusSuccess);
    ++withCode;
    const DecodeResult d = decodeCode(code);
    // A legacy point encodes to its code, but that code decodes to the standard character, so this
    // round trip cannot return c.
    if (auto legacy = legacyPoints.find(c); legacy != legacyPoints.end()) {
      EXPECT_EQ(code, legacy->second);
      EXPECT_EQ(d.rune, kLegacy.at(code).first) << std::hex << unsigned(c);
    } else {
      EXPECT_EQ(d.rune, c) << std::hex << unsigned(c);
    }
  }
  // The 23,940 decoded characters are distinct and each encodes back; the 24 legacy private-use
  // points of kLegacy also have codes, so 23,940 + 24 = 23,964.
  EXPECT_EQ(withCode, 23964u);
}

TEST(GBKTable, LegacyRowsDecodeToStandardCharactersAndAreEncodedFromBoth) {
  for (const auto& [code, chars] : kLegacy) {
    const auto [standard, privateUse] = chars;
    EXPECT_EQ(decodeCode(code).rune, standard) << std::hex << code;
    // Both characters of a legacy pair encode to the same code, while decoding gives only the
    // standard one.
    EXPECT_EQ(encodeChar(standard), code) << std::hex << code;
    EXPECT_EQ(encodeChar(privateUse), code) << std::hex << code;
  }
}

TEST(GBKTable, TellingRows) {
  const std::map<unsigned, char32_t> rows = {
      {0x8140, 0x4E02},  {0xA1A1, 0x3000},  {0xA1A4, 0x00B7},  {0xA1AA, 0x2014},
      {0xA844, 0x2015},  {0xA2E3, 0x20AC},  {0xA3A4, 0xFFE5},  {0xA8BC, 0x1E3F},
      {0xA8BF, 0x01F9},  {0xB0A1, 0x554A},  {0xD6D0, 0x4E2D},  {0xFE50, 0x2E81},
      {0xFE4F, 0xFA29},  {0xA3A0, 0xE5E5},  {0xA2AB, 0xE766},  {0xA140, 0xE4C6},
      {0xAAA1, 0xE000},  {0xF8A1, 0xE234},  {0xFEFE, 0xE4C5},  {0xFE51, 0x20087},
      {0xFE52, 0x20089}, {0xFE53, 0x200CC}, {0xFE6C, 0x215D7}, {0xFE76, 0x2298F},
      {0xFE91, 0x241FE}};
  for (const auto& [code, c] : rows) {
    EXPECT_EQ(decodeCode(code).rune, c) << std::hex << code;
    EXPECT_EQ(encodeChar(c), code) << std::hex << code;
  }
}

// The user areas take consecutive private-use points, lead by lead, trail by trail.
TEST(GBKTable, UserAreasMapOntoConsecutivePrivateUsePoints) {
  struct Area {
    unsigned firstLead, lastLead, firstTrail, lastTrail;
    char32_t first, last;
  };
  const Area areas[] = {{0xAA, 0xAF, 0xA1, 0xFE, 0xE000, 0xE233},
                        {0xF8, 0xFE, 0xA1, 0xFE, 0xE234, 0xE4C5},
                        {0xA1, 0xA7, 0x40, 0xA0, 0xE4C6, 0xE765}};
  for (const Area& a : areas) {
    char32_t next = a.first;
    for (unsigned lead = a.firstLead; lead <= a.lastLead; ++lead) {
      for (unsigned trail = a.firstTrail; trail <= a.lastTrail; ++trail) {
        // Only the third area's trail range takes in 0x7F, which is no trail and holds no point.
        if (trail == 0x7F) continue;
        EXPECT_EQ(decodeCode(lead << 8 | trail).rune, next++) << std::hex << (lead << 8 | trail);
      }
    }
    // next has gone one past the last point given, so next − 1 must equal the area's end.
    EXPECT_EQ(next - 1, a.last);
  }
}

TEST(GBKTable, CharactersWithoutCode) {
  for (char32_t c :
       {char32_t{0x80}, char32_t{0xA5}, char32_t{0x30FB}, char32_t{0xFFFD}, char32_t{0xE7C7},
        char32_t{0xD800}, char32_t{0x20000}, char32_t{0x1F600}, char32_t{0x10FFFF}}) {
    EncodeResult e;
    EXPECT_EQ(encodeChar(c, &e), kGBKSubstitute) << std::hex << unsigned(c);
    EXPECT_EQ(e.status, StatusInvalidChar);
  }
}

// What the seller types, as the check before a delivery text is stored sees it: the
// characters the conversion would turn into the substitute, each once, in order.
TEST(GBKCarry, NamesEveryCharacterWithoutACode) {
  const struct {
    const char* text;
    std::vector<char32_t> missing;
  } cases[] = {
      {"卡😀号", {0x1F600}},                      // emoji
      {"한국어", {0xD55C, 0xAD6D, 0xC5B4}},       // Hangul
      {"¥100", {0xA5}},                            // the yen sign; GBK has only ￥ (U+FFE5)
      {"￥100", {}},
      {"€5 “引号” ‘单’", {}},
      {"卡：{数据1} 密：{数据2}\r\n", {}},       // plain Chinese
      {"CARD-A001|PASS-1111 ~!@#$%^&*()", {}},    // ASCII
      {"", {}},
      {"\u200b", {0x200B}},                       // invisible, and lost as well
      {"😀a😀b한😀", {0x1F600, 0xD55C}},          // each once, in the order of appearance
      {"a\xFF" "b", {0xFFFD}},                     // a byte that starts no character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CharsWithoutGBKCode(c.text), c.missing) << c.text;
    // Exactly the texts that the conversion keeps whole pass.
    std::array<uint8_t, 4> area{};
    bool whole = true;
    for (auto in = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(c.text),
                                            std::strlen(c.text));
         !in.empty();) {
      // Nonempty input always gives size 1 or more, so the loop ends. An invalid byte gives
      // U+FFFD, which has no code, as in the last case.
      const Utf8Char u = DecodeUtf8(in);
      in = in.subspan(u.size);
      // The && stops encoding after the first character without a code.
      whole = whole && encodeGBKRune(area, u.rune).status == StatusSuccess;
    }
    EXPECT_EQ(whole, c.missing.empty()) << c.text;
  }
}

TEST(GBKSteps, DecodeNeedsMoreBytes) {
  // An empty span and a lone lead both give StatusNoRoom with size 0, asking for more bytes
  // instead of producing a replacement.
  EXPECT_EQ(decodeGBKRune({}).status, StatusNoRoom);
  EXPECT_EQ(decodeGBKRune({}).size, 0u);
  const uint8_t lead = 0xB0;
  const DecodeResult d = decodeGBKRune(std::span<const uint8_t>(&lead, 1));
  EXPECT_EQ(d.status, StatusNoRoom);
  EXPECT_EQ(d.size, 0u);
  EXPECT_EQ(d.rune, 0u);
}

TEST(GBKSteps, EncodeAreaSizes) {
  std::array<uint8_t, 1> one{};
  // With no room, even ASCII fails.
  EXPECT_EQ(encodeGBKRune(std::span<uint8_t>(), 'a').status, StatusNoRoom);
  EncodeResult ascii = encodeGBKRune(one, 'a');
  EXPECT_EQ(ascii.status, StatusSuccess);
  EXPECT_EQ(one[0], 'a');
  // One byte of room is too little for any other character, even one without a code.
  for (char32_t c : {char32_t{0x554A}, char32_t{0xA5}}) {
    one[0] = 0;
    const EncodeResult e = encodeGBKRune(one, c);
    EXPECT_EQ(e.status, StatusNoRoom);
    EXPECT_EQ(e.size, 0u);
    EXPECT_EQ(one[0], 0);
  }
}
}  // namespace
