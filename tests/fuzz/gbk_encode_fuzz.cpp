// Fuzzes the GBK encoder: any bytes taken as UTF-8 encode without fault; the streaming
// Writer, given the text in pieces of any size, writes exactly what encoding the whole text
// one character at a time gives (invalid bytes and uncoded characters as 0x1A, a sequence
// cut off by the end dropped); and decoding the result and encoding it again is stable.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "basekit/String.h"
#include "charsetkit/GBK.h"
#include "charsetkit/Utf8.h"
#include "charsetkit/Writer.h"
#include "tests/fuzz/FuzzSupport.h"

namespace {
std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The reference: one character at a time over the whole text.
std::string encodeByRunes(std::span<const uint8_t> in) {
  std::string out;
  uint8_t code[2];
  while (!in.empty()) {
    if (IsIncompleteUtf8(in)) break;
    const Utf8Char c = DecodeUtf8(in);
    const EncodeResult e = encodeGBKRune(code, c.rune);
    FUZZ_CHECK(e.size == 1 || e.size == 2);
    FUZZ_CHECK(e.status == StatusSuccess ||
               (e.status == StatusInvalidChar && e.size == 1 && code[0] == kGBKSubstitute));
    out.append(reinterpret_cast<const char*>(code), e.size);
    in = in.subspan(c.size);
  }
  return out;
}

// Collects what the Writer writes.
class Collector : public ByteTarget {
 public:
  IoResult Write(std::span<const uint8_t> bytes) override {
    text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return {bytes.size(), IoError()};
  }
  std::string text;
};

std::string encodeByWriter(std::span<const uint8_t> in, std::minstd_rand& random) {
  Collector target;
  Writer writer = NewEncoder("GBK")->NewWriter(target);
  while (!in.empty()) {
    const size_t n = std::min(in.size(), size_t{random() % 50});
    IoResult put = writer.Write(in.first(n));
    FUZZ_CHECK(!put.err && put.count == n);
    in = in.subspan(n);
  }
  return target.text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  std::minstd_rand random(provider.ConsumeIntegral<uint32_t>());
  const std::string input = provider.ConsumeRemainingBytesAsString();

  const std::string expected = encodeByRunes(bytesOf(input));
  const String gbk = String(input).UTF8ToGBK();
  FUZZ_CHECK(gbk == expected);
  FUZZ_CHECK(encodeByWriter(bytesOf(input), random) == expected);
  FUZZ_CHECK(gbk.GBKToUTF8().UTF8ToGBK() == gbk);
  return 0;
}
