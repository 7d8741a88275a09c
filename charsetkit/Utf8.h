// UTF-8 by the standard rules, for the Readers and Writers and the text helpers: each byte
// that does not start a valid sequence counts as one U+FFFD of length 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr char32_t kReplacementChar = 0xFFFD;

struct Utf8Char {
  char32_t rune = 0;
  size_t size = 0;  // 0 only for empty input
};

// The character at the front; an invalid or cut-short sequence gives U+FFFD of length 1.
Utf8Char DecodeUtf8(std::span<const uint8_t> in);

// True when the bytes are the start of a sequence whose remaining bytes have not arrived:
// a lead byte 0xC0 to 0xF7 announcing more bytes than there are, all the others
// continuation bytes.
bool IsIncompleteUtf8(std::span<const uint8_t> in);

// The length of the character's UTF-8 form (1 to 4); a surrogate or a value above U+10FFFF
// is written as U+FFFD.
inline size_t Utf8Length(char32_t rune) {
  if (rune < 0x80) return 1;
  if (rune < 0x800) return 2;
  if (rune < 0x10000) return 3;
  if (rune <= 0x10FFFF) return 4;
  return 3;
}

// Writes the character's UTF-8 form (Utf8Length bytes) and gives its length.
inline size_t EncodeUtf8(char32_t rune, uint8_t* out) {
  if (rune < 0x80) {
    out[0] = static_cast<uint8_t>(rune);
    return 1;
  }
  if (rune < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (rune >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (rune & 0x3F));
    return 2;
  }
  if ((rune >= 0xD800 && rune <= 0xDFFF) || rune > 0x10FFFF) rune = kReplacementChar;
  if (rune < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (rune >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((rune >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (rune & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (rune >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((rune >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((rune >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (rune & 0x3F));
  return 4;
}
