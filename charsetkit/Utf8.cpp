#include "charsetkit/Utf8.h"

namespace {
bool isContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

// The sequence length that a lead byte announces by its form alone (0xC0 to 0xF7).
size_t announcedLength(uint8_t lead) {
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  return 1;
}
}  // namespace

Utf8Char DecodeUtf8(std::span<const uint8_t> in) {
  if (in.empty()) return {kReplacementChar, 0};
  const uint8_t b0 = in[0];
  if (b0 < 0x80) return {b0, 1};
  const Utf8Char invalid{kReplacementChar, 1};
  size_t size;
  char32_t rune;
  // The second byte's range is narrower after some leads: it excludes overlong forms,
  // surrogates and values above U+10FFFF.
  uint8_t lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2;
    rune = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3;
    rune = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4;
    rune = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return invalid;
  }
  if (in.size() < size || in[1] < lo || in[1] > hi) return invalid;
  for (size_t i = 1; i < size; ++i) {
    if (!isContinuation(in[i])) return invalid;
    rune = (rune << 6) | (in[i] & 0x3F);
  }
  return {rune, size};
}

bool IsIncompleteUtf8(std::span<const uint8_t> in) {
  if (in.empty() || in.size() >= announcedLength(in[0])) return false;
  for (size_t i = 1; i < in.size(); ++i) {
    if (!isContinuation(in[i])) return false;
  }
  return true;
}
