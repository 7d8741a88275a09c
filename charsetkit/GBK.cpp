#include "charsetkit/GBK.h"

#include <algorithm>
#include <cstring>

#include "charsetkit/GBKTable.h"
#include "charsetkit/Utf8.h"

namespace {
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Copies eight ASCII bytes at once when both sides have room; the runs below then meet only
// the bytes that need a table.
inline bool copyAsciiBlock(const uint8_t*& p, const uint8_t* end, uint8_t*& o,
                           const uint8_t* oend) {
  if (end - p < 8 || oend - o < 8) return false;
  uint64_t block;
  std::memcpy(&block, p, 8);
  if (block & kHighBits) return false;
  std::memcpy(o, p, 8);
  p += 8;
  o += 8;
  return true;
}

// The character of the two-byte code at p, and how many bytes it costs (1 when unmapped).
inline DecodeResult lookupCode(const uint8_t* p) {
  const uint16_t code = static_cast<uint16_t>(p[0] << 8 | p[1]);
  if (char32_t c = kGBKDecodeTable[code]) return {c, 2, StatusSuccess};
  if (auto c = GBKSupplementaryChar(code)) return {*c, 2, StatusSuccess};
  return {kReplacementChar, 1, StatusInvalidChar};
}

// The two-byte code of a character, or 0.
inline uint16_t codeOf(char32_t rune) {
  if (rune < kGBKTableSize) return kGBKEncodeTable[rune];
  return GBKSupplementaryCode(rune).value_or(0);
}

Progress decodeGBKRun(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const uint8_t* p = in.data();
  const uint8_t* const end = p + in.size();
  uint8_t* o = out.data();
  const uint8_t* const oend = o + out.size();
  while (p < end) {
    if (*p < 0x80) {
      if (copyAsciiBlock(p, end, o, oend)) continue;
      if (o == oend) break;
      *o++ = *p++;
      continue;
    }
    if (end - p < 2) break;
    // Nearly every code is a character of three UTF-8 bytes, copied as four (the fourth
    // lands in the area and is overwritten by whatever comes next).
    const std::array<uint8_t, 4>& utf8 = kGBKDecodeUTF8Table[p[0] << 8 | p[1]];
    if (utf8[0] != 0 && oend - o >= 4) {
      std::memcpy(o, utf8.data(), 4);
      o += 3;
      p += 2;
      continue;
    }
    const DecodeResult d = lookupCode(p);
    if (static_cast<size_t>(oend - o) < Utf8Length(d.rune)) break;
    o += EncodeUtf8(d.rune, o);
    p += d.size;
  }
  return {static_cast<size_t>(p - in.data()), static_cast<size_t>(o - out.data())};
}

// Decodes the valid multi-byte UTF-8 sequence at p, the common two- and three-byte forms
// inline; 0 bytes when it is no valid sequence or is cut short by the end.
inline Utf8Char decodeMultiByte(const uint8_t* p, const uint8_t* end) {
  const uint8_t b0 = p[0];
  if (b0 >= 0xE0 && b0 <= 0xEF && end - p >= 3) {
    const uint8_t lo = b0 == 0xE0 ? 0xA0 : 0x80, hi = b0 == 0xED ? 0x9F : 0xBF;
    if (p[1] < lo || p[1] > hi || (p[2] & 0xC0) != 0x80) return {};
    return {char32_t(b0 & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F), 3};
  }
  if (b0 >= 0xC2 && b0 <= 0xDF && end - p >= 2) {
    if ((p[1] & 0xC0) != 0x80) return {};
    return {char32_t(b0 & 0x1F) << 6 | (p[1] & 0x3F), 2};
  }
  const Utf8Char c = DecodeUtf8(std::span<const uint8_t>(p, end));
  return c.rune == kReplacementChar && c.size == 1 ? Utf8Char{} : c;
}

Progress encodeGBKRun(std::span<const uint8_t> in, std::span<uint8_t> out) {
  const uint8_t* p = in.data();
  const uint8_t* const end = p + in.size();
  uint8_t* o = out.data();
  const uint8_t* const oend = o + out.size();
  while (p < end) {
    if (copyAsciiBlock(p, end, o, oend)) continue;
    if (*p < 0x80) {
      if (o == oend) break;
      *o++ = *p++;
      continue;
    }
    // The step reports no room below two bytes, whether or not the character has a code.
    if (oend - o < 2) break;
    const Utf8Char c = decodeMultiByte(p, end);
    if (c.size == 0) break;
    p += c.size;
    if (const uint16_t code = codeOf(c.rune)) {
      *o++ = static_cast<uint8_t>(code >> 8);
      *o++ = static_cast<uint8_t>(code);
    } else {
      *o++ = kGBKSubstitute;
    }
  }
  return {static_cast<size_t>(p - in.data()), static_cast<size_t>(o - out.data())};
}
}  // namespace

DecodeResult decodeGBKRune(std::span<const uint8_t> in) {
  if (in.empty()) return {0, 0, StatusNoRoom};
  if (in[0] < 0x80) return {in[0], 1, StatusSuccess};
  if (in.size() < 2) return {0, 0, StatusNoRoom};
  return lookupCode(in.data());
}

EncodeResult encodeGBKRune(std::span<uint8_t> out, char32_t rune) {
  if (out.empty()) return {0, StatusNoRoom};
  if (rune < 0x80) {
    out[0] = static_cast<uint8_t>(rune);
    return {1, StatusSuccess};
  }
  if (out.size() < 2) return {0, StatusNoRoom};
  if (const uint16_t code = codeOf(rune)) {
    out[0] = static_cast<uint8_t>(code >> 8);
    out[1] = static_cast<uint8_t>(code);
    return {2, StatusSuccess};
  }
  out[0] = kGBKSubstitute;
  return {1, StatusInvalidChar};
}

bool GBKHasCode(char32_t rune) { return rune < 0x80 || codeOf(rune) != 0; }

std::vector<char32_t> CharsWithoutGBKCode(std::string_view utf8) {
  std::vector<char32_t> missing;
  auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size());
  while (!bytes.empty()) {
    const Utf8Char c = DecodeUtf8(bytes);
    bytes = bytes.subspan(c.size);
    if (GBKHasCode(c.rune) || std::find(missing.begin(), missing.end(), c.rune) != missing.end()) {
      continue;
    }
    missing.push_back(c.rune);
  }
  return missing;
}

Charset GBKCharset() {
  return Charset{
      .Name = "GBK",
      .Aliases = {},
      .NewDecoder = [] { return Decoder(decodeGBKRune, decodeGBKRun); },
      .NewEncoder = [] { return Encoder(encodeGBKRune, encodeGBKRun); },
  };
}
