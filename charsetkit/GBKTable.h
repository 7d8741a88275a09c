// GBK's code tables, flat and indexed directly: two-byte code to character and character
// of the Basic Multilingual Plane to two-byte code (0: none), plus the six codes whose
// characters lie outside that plane.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

inline constexpr size_t kGBKTableSize = 65536;

extern const std::array<uint16_t, kGBKTableSize> kGBKDecodeTable;
extern const std::array<uint16_t, kGBKTableSize> kGBKEncodeTable;

// The decoding table with each character of three UTF-8 bytes (U+0800 to U+FFFF) already in
// that form, the fourth byte 0; all zero for the other codes. It saves the decoder the
// UTF-8 arithmetic for nearly every Chinese character.
extern const std::array<std::array<uint8_t, 4>, kGBKTableSize> kGBKDecodeUTF8Table;

// The character of a code outside the Basic Multilingual Plane, or none.
std::optional<char32_t> GBKSupplementaryChar(uint16_t code);
// The code of a character outside the Basic Multilingual Plane, or none.
std::optional<uint16_t> GBKSupplementaryCode(char32_t character);
