#include "platform/ImHelperProof.h"

#include <sodium.h>

#include <stdexcept>

namespace {
void StartSodium() {
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("IM helper proof: libsodium cannot start");
}
}  // namespace

std::string HmacSha256(std::string_view key, std::string_view message) {
  StartSodium();
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                              key.size());
  crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(message.data()),
                                message.size());
  std::string mac(crypto_auth_hmacsha256_BYTES, '\0');
  crypto_auth_hmacsha256_final(&state, reinterpret_cast<unsigned char*>(mac.data()));
  sodium_memzero(&state, sizeof state);
  return mac;
}

std::string ImHelperProof(std::string_view secret, imhelper::Role role,
                          std::string_view programNonce, std::string_view helperNonce) {
  return HmacSha256(secret, imhelper::ProofMessage(role, programNonce, helperNonce));
}

std::string RandomBytes(std::size_t count) {
  StartSodium();
  std::string bytes(count, '\0');
  randombytes_buf(bytes.data(), bytes.size());
  return bytes;
}

std::string NewImHelperSecret() {
  static const char digits[] = "0123456789abcdef";
  std::string bytes = RandomBytes(imhelper::kSecretDigits / 2);
  std::string secret;
  for (unsigned char byte : bytes) {
    secret.push_back(digits[byte >> 4]);
    secret.push_back(digits[byte & 15]);
  }
  sodium_memzero(bytes.data(), bytes.size());
  return secret;
}
