/*
 * Wraps libsodium's incremental SHA-256: bytes go in through add in order, and hexDigest finishes
 * the hash once.
 */
#include "sha256.h"

#include <array>

bool sodiumReady() {
  // sodium_init answers 1 when the library was already started, which is success too; only -1 is a
  // failure.
  static const bool kReady = sodium_init() >= 0;
  return kReady;
}

SHA256::SHA256() {
  (void)sodiumReady();
  crypto_hash_sha256_init(&state_);
}

void SHA256::add(std::string_view bytes) {
  crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()),
                            bytes.size());
}

std::string SHA256::hexDigest() {
  std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
  crypto_hash_sha256_final(&state_, digest.data());
  // sodium_bin2hex needs room for its NUL: 32 * 2 + 1 = 65 characters.
  std::string hex(digest.size() * 2 + 1, '\0');
  sodium_bin2hex(hex.data(), hex.size(), digest.data(), digest.size());
  hex.pop_back();  // the NUL sodium_bin2hex ends with
  return hex;
}
