// The encoding Writer: takes UTF-8 and writes it in some charset to a byte target. Each
// invalid UTF-8 byte is encoded as U+FFFD (the charset's substitute); an incomplete sequence
// at the end of one Write is kept and completed by the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "charsetkit/ByteIO.h"
#include "charsetkit/Charset.h"

class Writer : public ByteTarget {
 public:
  Writer(ByteTarget& target, Encoder encode);

  // Encodes the bytes and writes the result to the target in one call. The count includes
  // the bytes kept for the next call; a target error comes back with the target's count.
  IoResult Write(std::span<const uint8_t> bytes) override;

 private:
  // Doubles the encode area, keeping what it holds.
  void grow();

  ByteTarget& wr_;
  Encoder encode_;
  std::vector<uint8_t> inbuf_;  // an incomplete sequence from the end of the last Write
  // The area characters are encoded into; left uninitialised, since only what the encoder
  // wrote is ever read.
  std::unique_ptr<uint8_t[]> outbuf_;
  size_t outsize_ = 0;
};
