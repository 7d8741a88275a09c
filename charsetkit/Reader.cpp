#include "charsetkit/Reader.h"

#include <cstring>

#include "charsetkit/Utf8.h"

Reader Decoder::NewReader(ByteSource& source) const { return Reader(source, *this); }

Reader::Reader(ByteSource& source, Decoder decode)
    : buf_(kInitialBufferSize), rd_(source), decode_(std::move(decode)) {}

void Reader::fill() {
  if (r_ > 0) {
    std::memmove(buf_.data(), buf_.data() + r_, w_ - r_);
    w_ -= r_;
    r_ = 0;
  }
  IoResult got = rd_.Read(std::span<uint8_t>(buf_).subspan(w_));
  w_ += got.count;
  if (got.err) err_ = got.err;
}

IoResult Reader::Read(std::span<uint8_t> area) {
  if (area.empty()) return {0, err_};
  bool filled = false;
  if (r_ == w_) {
    if (err_) return {0, err_};
    // Nothing unread is lost by taking a buffer as large as the area.
    if (buf_.size() < area.size()) {
      buf_.assign(area.size(), 0);
      r_ = w_ = 0;
    }
    fill();
    filled = true;
    if (r_ == w_) return {0, err_};
  }

  size_t n = 0;
  while (n < area.size()) {
    Progress run =
        decode_.RunTo(std::span<const uint8_t>(buf_.data() + r_, w_ - r_), area.subspan(n));
    r_ += run.read;
    n += run.written;
    if (n == area.size()) break;

    DecodeResult step = decode_(std::span<const uint8_t>(buf_.data() + r_, w_ - r_));
    if (step.status == StatusStateOnly) {
      r_ += step.size;
      continue;
    }
    if (step.status == StatusNoRoom) {
      if (!err_) {
        if (filled) break;
        fill();
        filled = true;
        continue;
      }
      // The source has ended inside a character: what is left becomes one U+FFFD.
      if (r_ == w_) break;
      step = {kReplacementChar, w_ - r_, StatusInvalidChar};
    }
    if (Utf8Length(step.rune) > area.size() - n) break;
    r_ += step.size;
    n += EncodeUtf8(step.rune, area.data() + n);
  }
  return {n, IoError()};
}
