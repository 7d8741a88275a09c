// The program's side of the IM helper's handshake: HMAC-SHA256 (libsodium), the proofs of the
// two roles over the two nonces, and fresh random bytes for nonces and secrets. Any thread;
// throws only when libsodium cannot start.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ImHelperProtocol.h"

std::string HmacSha256(std::string_view key, std::string_view message);

// What the side of this role sends to prove that it holds the secret.
std::string ImHelperProof(std::string_view secret, imhelper::Role role,
                          std::string_view programNonce, std::string_view helperNonce);

std::string RandomBytes(std::size_t count);

// A fresh secret in its file form (imhelper::IsSecret holds for it).
std::string NewImHelperSecret();
