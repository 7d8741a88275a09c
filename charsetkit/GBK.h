// The GBK charset: its step functions over the code tables of GBKTable.h. Neither direction
// fails: an unmapped code decodes to U+FFFD (costing its first byte only) and a character
// without a code encodes to the byte 0x1A.
#pragma once

#include <string_view>
#include <vector>

#include "charsetkit/Charset.h"

inline constexpr uint8_t kGBKSubstitute = 0x1A;

DecodeResult decodeGBKRune(std::span<const uint8_t> in);
EncodeResult encodeGBKRune(std::span<uint8_t> out, char32_t rune);

// Whether GBK has a code for the character; the encoder writes kGBKSubstitute for one it lacks.
bool GBKHasCode(char32_t rune);
// The characters of the UTF-8 text that GBK has no code for, each once, in the order they
// first appear (a byte that starts no valid sequence counts as U+FFFD): what the conversion
// to GBK would lose. Empty when the text converts whole.
std::vector<char32_t> CharsWithoutGBKCode(std::string_view utf8);

// The charset "GBK" (no aliases) as the registry carries it.
Charset GBKCharset();
