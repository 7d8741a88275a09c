// Fuzzes the GBK decoder: any bytes decode to valid UTF-8, and the streaming Reader, fed in
// pieces and read into areas of any size, gives exactly what decoding the whole input one
// character at a time gives, as does String::GBKToUTF8.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "basekit/String.h"
#include "charsetkit/GBK.h"
#include "charsetkit/Reader.h"
#include "charsetkit/Utf8.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
// The reference: one step at a time; a lead byte cut off by the end is one U+FFFD.
std::string decodeByRunes(std::span<const uint8_t> in) {
  std::string out;
  uint8_t utf8[4];
  while (!in.empty()) {
    DecodeResult d = decodeGBKRune(in);
    if (d.status == StatusNoRoom) d = {kReplacementChar, in.size(), StatusInvalidChar};
    FUZZ_CHECK(d.size > 0 && d.size <= in.size());
    out.append(reinterpret_cast<const char*>(utf8), EncodeUtf8(d.rune, utf8));
    in = in.subspan(d.size);
  }
  return out;
}

// Hands out the input in pieces of pseudo-random sizes.
class PieceSource : public ByteSource {
 public:
  PieceSource(std::span<const uint8_t> text, std::minstd_rand& random)
      : text_(text), random_(random) {}

  IoResult Read(std::span<uint8_t> area) override {
    if (text_.empty()) return {0, IoError::EndOfInput()};
    const size_t n = std::min({area.size(), text_.size(), size_t{1} + random_() % 97});
    std::copy_n(text_.begin(), n, area.begin());
    text_ = text_.subspan(n);
    return {n, IoError()};
  }

 private:
  std::span<const uint8_t> text_;
  std::minstd_rand& random_;
};

std::string decodeByReader(std::span<const uint8_t> in, std::minstd_rand& random) {
  PieceSource source(in, random);
  Reader reader = NewDecoder("GBK")->NewReader(source);
  std::string out;
  std::vector<uint8_t> area(64);
  for (size_t calls = 0;; ++calls) {
    // Every call makes progress within a few calls; far more than the input means a hang.
    FUZZ_CHECK(calls <= 4 * in.size() + 16);
    const size_t size = 4 + random() % 61;
    IoResult got = reader.Read(std::span<uint8_t>(area.data(), size));
    FUZZ_CHECK(got.count <= size);
    out.append(reinterpret_cast<const char*>(area.data()), got.count);
    if (got.err) {
      FUZZ_CHECK(got.err.IsEndOfInput());
      return out;
    }
  }
}

bool isValidUtf8(std::string_view text) {
  auto bytes = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  while (!bytes.empty()) {
    const Utf8Char c = DecodeUtf8(bytes);
    if (c.rune == kReplacementChar && c.size == 1) return false;
    bytes = bytes.subspan(c.size);
  }
  return true;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  std::minstd_rand random(provider.ConsumeIntegral<uint32_t>());
  const std::vector<uint8_t> input = provider.ConsumeRemainingBytes<uint8_t>();

  const std::string expected = decodeByRunes(input);
  FUZZ_CHECK(isValidUtf8(expected));
  const String text(input.begin(), input.end());
  FUZZ_CHECK(text.GBKToUTF8() == expected);
  FUZZ_CHECK(decodeByReader(input, random) == expected);
  return 0;
}
