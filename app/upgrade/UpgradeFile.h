// The signed update file: the bzip2-compressed executable followed by a trailer that carries
// the release's version number and the publisher's Ed25519 signature (libsodium) over both:
//
//   stream | version (4 bytes, big-endian) | signature (64 bytes) | "TWUPSIG1"
//   signed message = "TWUPSIG1" | version | stream
//
// A file is accepted only when the signature verifies with the public key built into the
// program and its version is above the running one, so an older signed release is refused.
// Used by the program (any thread) and by the signing tool; failures come back as texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "basekit/String.h"

// Larger update files are refused before they are read (the download cap plus the trailer).
inline constexpr std::size_t kMaxUpdateFileBytes = (256u << 20) + 76;

struct UpdateKeyPair {
  std::string publicKey;  // 32 raw bytes
  std::string secretKey;  // 64 raw bytes (libsodium's form: seed and public key)
};

// A fresh key pair.
UpdateKeyPair MakeUpdateKeyPair();
// Lower-case hex and back; FromHex gives nullopt for anything but exactly 2*bytes hex digits.
std::string ToHex(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view hex, std::size_t bytes);

// The update file for a compressed stream, signed with the secret key.
std::string SignUpdate(std::string_view stream, uint32_t version, const std::string& secretKey);

struct UpdateCheck {
  bool ok = false;
  String error;             // why it was refused: one log line
  std::string_view stream;  // the verified compressed executable, inside the checked bytes
  uint32_t version = 0;
};

// Checks the file's bytes against the public key (hex; "" refuses every file) and the running
// version, in the file's own buffer (no second copy of it is made). When accepted, file holds
// exactly the verified compressed executable and the stream points at it: the caller
// decompresses exactly the bytes that were verified. When refused, file is as it was.
UpdateCheck VerifyUpdate(std::string& file, const String& publicKeyHex, int32_t runningVersion);

struct UpdateFileRead {
  std::string bytes;
  bool absent = false;    // the file does not exist
  bool tooLarge = false;  // larger than any genuine update: fails the check like a forgery
  String error;           // "" when read whole
};

// Opens the update file for reading without waiting for a writer (a FIFO at its name) and
// without following a symbolic link there: the descriptor, or -1 with errno set.
int OpenUpdateFile(const String& path);
// Reads a whole update file, which must be a regular file (refusing one above
// kMaxUpdateFileBytes).
UpdateFileRead ReadUpdateFile(const String& path);
