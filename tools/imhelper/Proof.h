// The helper's side of the handshake's cryptography, on the system's own provider (bcrypt):
// HMAC-SHA256 and fresh random bytes. Any thread; failures come back as an empty result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/ImHelperProtocol.h"

std::string HmacSha256(std::string_view key, std::string_view message);

// What the side of this role sends to prove that it holds the secret.
std::string Proof(std::string_view secret, imhelper::Role role, std::string_view programNonce,
                  std::string_view helperNonce);

std::string RandomBytes(std::size_t count);
