// The byte source and byte target that the decoding Reader and the encoding Writer sit on:
// a source fills a byte area and reports a count and an error (end of input is an error
// value); a target takes bytes and reports a count and an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

class IoError {
 public:
  enum class Kind { None, EndOfInput, Failure };

  IoError() = default;
  static IoError EndOfInput() { return IoError(Kind::EndOfInput, "end of input"); }
  static IoError Failure(std::string message) { return IoError(Kind::Failure, std::move(message)); }

  explicit operator bool() const { return kind_ != Kind::None; }
  bool IsEndOfInput() const { return kind_ == Kind::EndOfInput; }
  Kind GetKind() const { return kind_; }
  const std::string& Message() const { return message_; }

 private:
  IoError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_ = Kind::None;
  std::string message_;
};

struct IoResult {
  size_t count = 0;
  IoError err;
};

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills the front of the area; end of input is reported as IoError::EndOfInput().
  virtual IoResult Read(std::span<uint8_t> area) = 0;
};

class ByteTarget {
 public:
  virtual ~ByteTarget() = default;
  virtual IoResult Write(std::span<const uint8_t> bytes) = 0;
};
