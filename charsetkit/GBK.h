// The GBK charset: its step functions over the code tables of GBKTable.h. Neither direction
// fails: an unmapped code decodes to U+FFFD (costing its first byte only) and a character
// without a code encodes to the byte 0x1A.
#pragma once

#include "charsetkit/Charset.h"

inline constexpr uint8_t kGBKSubstitute = 0x1A;

DecodeResult decodeGBKRune(std::span<const uint8_t> in);
EncodeResult encodeGBKRune(std::span<uint8_t> out, char32_t rune);

// The charset "GBK" (no aliases) as the registry carries it.
Charset GBKCharset();
