// The decoding Reader: reads bytes of some charset from a byte source and hands them out as
// UTF-8. An incomplete character at the end of the input becomes one U+FFFD; a source
// error is returned once everything before it has been handed out, and again on every
// later call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "charsetkit/ByteIO.h"
#include "charsetkit/Charset.h"

class Reader : public ByteSource {
 public:
  static constexpr size_t kInitialBufferSize = 4096;

  Reader(ByteSource& source, Decoder decode);

  // Fills the area with whole UTF-8 characters. A character whose UTF-8 form does not fit
  // in what is left of the area stays unread, so areas should hold at least 4 bytes.
  IoResult Read(std::span<uint8_t> area) override;

  size_t BufferSize() const { return buf_.size(); }

 private:
  // Moves the unread bytes to the front and reads once from the source behind them.
  void fill();

  std::vector<uint8_t> buf_;
  ByteSource& rd_;
  Decoder decode_;
  size_t r_ = 0;  // first unread byte in buf_
  size_t w_ = 0;  // end of the filled part of buf_
  IoError err_;   // what the source last reported, end of input included
};
