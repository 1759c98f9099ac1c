#include "sha256.h"

#include <array>

SHA256::SHA256() {
  // sodium_init is safe to call again; the SHA-256 functions need it only to pick an
  // implementation.
  int started = sodium_init();
  (void)started;
  crypto_hash_sha256_init(&state_);
}

void SHA256::add(std::string_view bytes) {
  crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

std::string SHA256::hexDigest() {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state_, digest.data());
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();  // the NUL sodium_bin2hex ends with
  return hex;
}
