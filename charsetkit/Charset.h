// The registry of named charsets and the step functions they hand out: a Decoder turns the
// front of a byte range into one character, an Encoder writes one character into a byte area.
// Readers and Writers (Reader.h, Writer.h) stream whole texts through them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class ByteSource;
class ByteTarget;
class Reader;
class Writer;

enum Status : int {
  StatusSuccess = 0,      // one character decoded or encoded
  StatusInvalidChar = 1,  // invalid input (U+FFFD decoded) or no code (substitute written)
  StatusNoRoom = 2,       // more input needed, or the output area is too small; nothing done
  StatusStateOnly = 3,    // bytes consumed or written, but no character completed
};

struct DecodeResult {
  char32_t rune = 0;
  size_t size = 0;  // bytes consumed
  Status status = StatusNoRoom;
};

struct EncodeResult {
  size_t size = 0;  // bytes written
  Status status = StatusNoRoom;
};

// How far a bulk run got through its input and its output.
struct Progress {
  size_t read = 0;
  size_t written = 0;
};

class Decoder {
 public:
  // Decodes the character at the front of the unread bytes.
  using Step = std::function<DecodeResult(std::span<const uint8_t> in)>;
  // A fast path with the step's results: writes as UTF-8 the characters that the step gives
  // with StatusSuccess or StatusInvalidChar while they fit, and stops before any other.
  using Run = std::function<Progress(std::span<const uint8_t> in, std::span<uint8_t> out)>;

  explicit Decoder(Step step, Run run = nullptr) : step_(std::move(step)), run_(std::move(run)) {}

  DecodeResult operator()(std::span<const uint8_t> in) const { return step_(in); }
  Progress RunTo(std::span<const uint8_t> in, std::span<uint8_t> out) const {
    return run_ ? run_(in, out) : Progress{};
  }
  // A Reader giving the source's text as UTF-8; the source must outlive it.
  Reader NewReader(ByteSource& source) const;

 private:
  Step step_;
  Run run_;
};

class Encoder {
 public:
  // Encodes one character into the front of the area.
  using Step = std::function<EncodeResult(std::span<uint8_t> out, char32_t rune)>;
  // A fast path with the step's results: encodes the valid UTF-8 characters at the front of
  // the input while they fit, and stops at the first invalid or incomplete sequence or at a
  // character that the step would not give StatusSuccess or StatusInvalidChar.
  using Run = std::function<Progress(std::span<const uint8_t> in, std::span<uint8_t> out)>;

  explicit Encoder(Step step, Run run = nullptr) : step_(std::move(step)), run_(std::move(run)) {}

  EncodeResult operator()(std::span<uint8_t> out, char32_t rune) const { return step_(out, rune); }
  Progress RunTo(std::span<const uint8_t> in, std::span<uint8_t> out) const {
    return run_ ? run_(in, out) : Progress{};
  }
  // A Writer taking UTF-8 and writing this charset to the target; the target must outlive it.
  Writer NewWriter(ByteTarget& target) const;

 private:
  Step step_;
  Run run_;
};

struct Charset {
  std::string Name;
  std::vector<std::string> Aliases;
  std::function<Decoder()> NewDecoder;
  std::function<Encoder()> NewEncoder;
};

// The lookup key of a charset name: Unicode decimal digits kept, letters in lower case,
// everything else dropped ("ISO_8859-1:1987" -> "iso885911987").
std::string simplifyName(std::string_view name);

// Builds the registry; runs once during start-up (later calls do nothing). Lookups made
// before it build the registry themselves, so no lookup ever sees it half made.
void startupCharsetkit();

// Adds a charset under its name and aliases; a later registration of a key wins. Only the
// start-up step registers: afterwards the registry is read from any thread without a lock.
void RegisterCharset(Charset charset);

// The charset whose name or alias has the same lookup key as the name, or nullptr.
const Charset* GetCharset(std::string_view name);
// A fresh step function of the named charset, or none when no charset has the name.
std::optional<Decoder> NewDecoder(std::string_view name);
std::optional<Encoder> NewEncoder(std::string_view name);
