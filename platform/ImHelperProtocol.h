// The wire format between the window-system layer and the Win32 IM helper that runs beside
// the IM client (under Wine) and makes the window calls there. Shared by both sides, so it
// uses only the standard library and names of its own, never Win32 names.
//
// Over one connection to the helper's Unix socket the two first prove to each other that they hold the same
// secret, without sending it: the program sends a fresh nonce; the helper answers with a nonce
// of its own and the HMAC-SHA256 of both under the secret; the program checks it and sends its
// own HMAC of both (under another label); the helper accepts or refuses. Only then do calls
// cross: the layer sends requests and the helper answers each in turn, each frame sealed to
// that handshake (FrameSeal). A frame is a 4-byte little-endian length followed by that many
// bytes of body. A request body is the call and its arguments; an answer body is the status
// and the call's results. Numbers are 8 bytes little-endian, texts a number of bytes followed
// by their UTF-8 bytes.
//
// The secret lives in a file beside the helper's socket; the program makes it (folder 0700,
// file 0600) and the helper only reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace imhelper {

// A frame longer than this (with its seal) is refused (a list of descendants stays far below it).
inline constexpr std::uint32_t kMaxFrame = 1u << 22;
// The shared secret is this many hexadecimal digits; its text is the HMAC key.
inline constexpr std::size_t kSecretDigits = 64;
// Nonces and proofs (HMAC-SHA256) are this many bytes.
inline constexpr std::size_t kNonceBytes = 32;
inline constexpr std::size_t kProofBytes = 32;
// Each frame after the handshake ends in its seal (FrameSeal), an HMAC-SHA256.
inline constexpr std::size_t kSealBytes = 32;
// The helper's bound on the unauthenticated part of a connection: both frames of the program
// must be in within this time from the connection's start, each exactly its size.
inline constexpr unsigned kHandshakeMs = 5000;

enum class Call : std::uint8_t {
  FindTopLevel = 1,     // any class (0/1), class, caption -> handle
  ListDescendants = 2,  // handle -> count, then handle, class, caption per descendant
  ClassOf = 3,          // handle -> class
  CaptionOf = 4,        // handle -> caption
  Send = 5,             // handle, message, first, second -> answer
  SendText = 6,         // handle, message, first, text -> answer
  Show = 7,             // handle, command -> done (0/1)
  Foreground = 8,       // handle -> done (0/1)
  Key = 9,              // key, scan code, flags -> nothing
  ScanCode = 10,        // code, map type -> value
  OpenLink = 11,        // address -> done (0/1)
};

enum class Status : std::uint8_t {
  Done = 0,
  Refused = 1,  // the proof did not hold; the helper closes the connection after this answer
  Malformed = 2,
};

// Builds one frame.
class FrameWriter {
 public:
  FrameWriter& Number(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) body_.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    return *this;
  }
  FrameWriter& Text(std::string_view text) {
    Number(text.size());
    body_.append(text);
    return *this;
  }
  // Appends bytes as they are (the nonces and proofs of the handshake).
  FrameWriter& Bytes(std::string_view bytes) {
    body_.append(bytes);
    return *this;
  }
  // Appends the fields of another frame.
  FrameWriter& Fields(const FrameWriter& other) {
    body_ += other.body_;
    return *this;
  }
  const std::string& Body() const { return body_; }
  // The frame with its length in front.
  std::string Frame() const {
    std::string frame;
    auto length = static_cast<std::uint32_t>(body_.size());
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<char>((length >> (8 * i)) & 0xFF));
    return frame + body_;
  }

 private:
  std::string body_;
};

// The length in front of a frame's body.
inline std::uint32_t FrameLength(const unsigned char header[4]) {
  return static_cast<std::uint32_t>(header[0]) | (static_cast<std::uint32_t>(header[1]) << 8) |
         (static_cast<std::uint32_t>(header[2]) << 16) |
         (static_cast<std::uint32_t>(header[3]) << 24);
}

// Reads the fields of one frame's body; a read past its end fails and leaves the field alone.
class FrameReader {
 public:
  explicit FrameReader(std::string_view body) : body_(body) {}
  bool Number(std::uint64_t& value) {
    if (body_.size() - at_ < 8) return false;
    value = 0;
    for (int i = 0; i < 8; ++i) {
      value |= static_cast<std::uint64_t>(static_cast<unsigned char>(body_[at_ + i])) << (8 * i);
    }
    at_ += 8;
    return true;
  }
  bool Text(std::string& text) {
    std::uint64_t size = 0;
    std::size_t start = at_;
    if (!Number(size) || size > body_.size() - at_) {
      at_ = start;
      return false;
    }
    text.assign(body_.substr(at_, static_cast<std::size_t>(size)));
    at_ += static_cast<std::size_t>(size);
    return true;
  }
  bool AtEnd() const { return at_ == body_.size(); }

 private:
  std::string_view body_;
  std::size_t at_ = 0;
};

// Compares two proofs in time that does not depend on where they differ.
inline bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// Who proves: each side's proof carries its own label, so one side's proof never serves as
// the other's.
enum class Role : std::uint8_t { Helper, Program };

// What a side's proof is the HMAC of: its label, then the program's and the helper's nonce.
inline std::string ProofMessage(Role role, std::string_view programNonce,
                                std::string_view helperNonce) {
  std::string message = role == Role::Helper ? "tidewell imhelper: helper proof\n"
                                             : "tidewell imhelper: program proof\n";
  message.append(programNonce);
  message.append(helperNonce);
  return message;
}

// The HMAC-SHA256 of each side's own cryptography (the program's libsodium, the helper's bcrypt).
using Hmac = std::string (*)(std::string_view key, std::string_view message);

// Binds the frames of a proven connection to its handshake: each carries after its body the
// HMAC of its sender's role, its number among that sender's frames (from 0) and the body,
// under a key that is the HMAC of both nonces under the secret. A peer that only passed the
// proofs through, without the secret, can then neither answer a call nor make one, and a
// frame replayed, reordered or left out does not open. One per connection and side.
class FrameSeal {
 public:
  FrameSeal(Hmac hmac, Role self, std::string_view secret, std::string_view programNonce,
            std::string_view helperNonce)
      : hmac_(hmac), self_(self) {
    std::string message = "tidewell imhelper: frame key\n";
    message.append(programNonce);
    message.append(helperNonce);
    key_ = hmac_(secret, message);
  }
  // This side's next frame: the body and its seal.
  std::string Sealed(std::string_view body) {
    return std::string(body) + Mac(self_, sent_++, body);
  }
  // The other side's next frame's body, when its seal holds.
  std::optional<std::string> Opened(std::string_view frame) {
    if (frame.size() < kSealBytes) return std::nullopt;
    std::string_view body = frame.substr(0, frame.size() - kSealBytes);
    Role other = self_ == Role::Helper ? Role::Program : Role::Helper;
    if (!SameBytes(frame.substr(body.size()), Mac(other, received_, body))) return std::nullopt;
    ++received_;
    return std::string(body);
  }

 private:
  std::string Mac(Role sender, std::uint64_t number, std::string_view body) const {
    FrameWriter message;
    message.Number(static_cast<std::uint64_t>(sender)).Number(number).Bytes(body);
    return hmac_(key_, message.Body());
  }

  Hmac hmac_;
  Role self_;
  std::string key_;
  std::uint64_t sent_ = 0;
  std::uint64_t received_ = 0;
};

// True when the text has the secret's form (kSecretDigits lower-case hexadecimal digits).
inline bool IsSecret(std::string_view text) {
  if (text.size() != kSecretDigits) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// In the helper's folder: the helper's socket, and the secret file beside it with one line,
// the secret.
inline const char kSocketFileName[] = "imhelper.sock";
inline const char kSecretFileName[] = "imhelper.secret";

}  // namespace imhelper
