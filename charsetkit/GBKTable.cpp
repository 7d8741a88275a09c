// The flat GBK tables, made from the generated rows while compiling, so they are constant
// data ready at start-up.
#include "charsetkit/GBKTable.h"

#include "charsetkit/GBKTableData.h"

namespace {
constexpr std::array<uint16_t, kGBKTableSize> buildDecodeTable() {
  std::array<uint16_t, kGBKTableSize> table{};
  for (size_t lead = 0; lead < std::size(kGBKRows); ++lead) {
    for (size_t trail = 0; trail < std::size(kGBKRows[0]); ++trail) {
      table[(0x81 + lead) << 8 | (0x40 + trail)] = kGBKRows[lead][trail];
    }
  }
  return table;
}

constexpr std::array<uint16_t, kGBKTableSize> buildEncodeTable() {
  std::array<uint16_t, kGBKTableSize> table{};
  for (size_t lead = 0; lead < std::size(kGBKRows); ++lead) {
    for (size_t trail = 0; trail < std::size(kGBKRows[0]); ++trail) {
      if (uint16_t c = kGBKRows[lead][trail]) table[c] = (0x81 + lead) << 8 | (0x40 + trail);
    }
  }
  for (const GBKPair& legacy : kGBKLegacyEncodings) table[legacy.character] = legacy.code;
  return table;
}

constexpr std::array<std::array<uint8_t, 4>, kGBKTableSize> buildDecodeUTF8Table(
    const std::array<uint16_t, kGBKTableSize>& decode) {
  std::array<std::array<uint8_t, 4>, kGBKTableSize> table{};
  for (size_t code = 0; code < kGBKTableSize; ++code) {
    const uint16_t c = decode[code];
    if (c < 0x800) continue;
    table[code] = {static_cast<uint8_t>(0xE0 | (c >> 12)),
                   static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F)),
                   static_cast<uint8_t>(0x80 | (c & 0x3F)), 0};
  }
  return table;
}
}  // namespace

constexpr std::array<uint16_t, kGBKTableSize> kGBKDecodeTable = buildDecodeTable();
constexpr std::array<uint16_t, kGBKTableSize> kGBKEncodeTable = buildEncodeTable();
constexpr std::array<std::array<uint8_t, 4>, kGBKTableSize> kGBKDecodeUTF8Table =
    buildDecodeUTF8Table(kGBKDecodeTable);

std::optional<char32_t> GBKSupplementaryChar(uint16_t code) {
  for (const GBKPair& pair : kGBKSupplementaryPairs) {
    if (pair.code == code) return pair.character;
  }
  return std::nullopt;
}

std::optional<uint16_t> GBKSupplementaryCode(char32_t character) {
  for (const GBKPair& pair : kGBKSupplementaryPairs) {
    if (pair.character == character) return pair.code;
  }
  return std::nullopt;
}
