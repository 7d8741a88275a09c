#include "charsetkit/Writer.h"

#include <algorithm>
#include <cstring>

#include "charsetkit/Utf8.h"

Writer Encoder::NewWriter(ByteTarget& target) const { return Writer(target, *this); }

Writer::Writer(ByteTarget& target, Encoder encode) : wr_(target), encode_(std::move(encode)) {}

void Writer::grow() {
  auto larger = std::make_unique_for_overwrite<uint8_t[]>(outsize_ * 2);
  std::memcpy(larger.get(), outbuf_.get(), outsize_);
  outbuf_ = std::move(larger);
  outsize_ *= 2;
}

IoResult Writer::Write(std::span<const uint8_t> bytes) {
  const size_t count = bytes.size();
  std::vector<uint8_t> joined;
  if (!inbuf_.empty()) {
    joined.swap(inbuf_);
    joined.insert(joined.end(), bytes.begin(), bytes.end());
    bytes = joined;
  }
  if (outsize_ < bytes.size()) {
    outsize_ = bytes.size() + 10;
    outbuf_ = std::make_unique_for_overwrite<uint8_t[]>(outsize_);
  }

  size_t pos = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    Progress run =
        encode_.RunTo(bytes.subspan(i), std::span<uint8_t>(outbuf_.get() + pos, outsize_ - pos));
    i += run.read;
    pos += run.written;
    if (i == bytes.size()) break;

    std::span<const uint8_t> rest = bytes.subspan(i);
    if (IsIncompleteUtf8(rest)) break;
    const Utf8Char c = DecodeUtf8(rest);
    i += c.size;
    for (;;) {
      EncodeResult step = encode_(std::span<uint8_t>(outbuf_.get() + pos, outsize_ - pos), c.rune);
      if (step.status == StatusNoRoom) {
        grow();
        continue;
      }
      pos += step.size;
      if (step.status != StatusStateOnly) break;
    }
  }
  inbuf_.assign(bytes.begin() + i, bytes.end());

  IoResult written = wr_.Write(std::span<const uint8_t>(outbuf_.get(), pos));
  if (written.err) return {std::min(written.count, count), written.err};
  return {count, IoError()};
}
