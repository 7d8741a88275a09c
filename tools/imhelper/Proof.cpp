#include "Proof.h"

#include <windows.h>
#include <bcrypt.h>

namespace {
// What BCRYPT_SUCCESS tells, which Wine's headers leave out.
bool Succeeded(NTSTATUS status) { return status >= 0; }
}  // namespace

std::string HmacSha256(std::string_view key, std::string_view message) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
    return {};
  }
  std::string mac(imhelper::kProofBytes, '\0');
  bool ok = Succeeded(BCryptHash(
      algorithm, reinterpret_cast<PUCHAR>(const_cast<char*>(key.data())),
      static_cast<ULONG>(key.size()), reinterpret_cast<PUCHAR>(const_cast<char*>(message.data())),
      static_cast<ULONG>(message.size()), reinterpret_cast<PUCHAR>(mac.data()),
      static_cast<ULONG>(mac.size())));
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return ok ? mac : std::string();
}

std::string Proof(std::string_view secret, imhelper::Role role, std::string_view programNonce,
                  std::string_view helperNonce) {
  return HmacSha256(secret, imhelper::ProofMessage(role, programNonce, helperNonce));
}

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  if (!Succeeded(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()),
                                      static_cast<ULONG>(bytes.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    return {};
  }
  return bytes;
}
