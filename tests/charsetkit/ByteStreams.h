// Byte sources and targets for the charset tests: a source that hands out a few bytes per
// read (and may end with a failure instead of the end of input), and a target that collects
// what it is given (and may refuse after a number of bytes).
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "charsetkit/ByteIO.h"

class TrickleSource : public ByteSource {
 public:
  TrickleSource(std::string_view bytes, size_t perRead, IoError atEnd = IoError::EndOfInput())
      : bytes_(bytes), perRead_(perRead), atEnd_(std::move(atEnd)) {}

  IoResult Read(std::span<uint8_t> area) override {
    if (bytes_.empty()) return {0, atEnd_};
    const size_t n = std::min({area.size(), perRead_, bytes_.size()});
    std::memcpy(area.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return {n, IoError()};
  }

  bool Exhausted() const { return bytes_.empty(); }

 private:
  std::string_view bytes_;
  size_t perRead_;
  IoError atEnd_;
};

class CollectingTarget : public ByteTarget {
 public:
  // Accepts at most `capacity` bytes in all; beyond that a write fails.
  explicit CollectingTarget(size_t capacity = std::string::npos) : capacity_(capacity) {}

  IoResult Write(std::span<const uint8_t> bytes) override {
    const size_t room = capacity_ - std::min(capacity_, text_.size());
    const size_t n = std::min(room, bytes.size());
    text_.append(reinterpret_cast<const char*>(bytes.data()), n);
    if (n < bytes.size()) return {n, IoError::Failure("target full")};
    return {n, IoError()};
  }

  void SetCapacity(size_t capacity) { capacity_ = capacity; }
  const std::string& Text() const { return text_; }

 private:
  size_t capacity_;
  std::string text_;
};

inline std::span<const uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}
