// SHA-256 over bytes handed over piece by piece (libsodium's), so that a
// download is hashed as it arrives, never held whole.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

class SHA256 {
 public:
  SHA256();
  void add(std::string_view bytes);
  // The digest in 64 lower-case hex digits; the object is spent.
  std::string hexDigest();

 private:
  crypto_hash_sha256_state state_{};
};
