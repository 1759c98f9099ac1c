// SHA-256 over bytes handed over piece by piece (libsodium's), so that a
// download is hashed as it arrives, never held whole; and libsodium's start.
#pragma once

#include <sodium.h>

#include <string>
#include <string_view>

// libsodium started, once for the process (sodium_init, thread-safe); false
// when it cannot start (no source of randomness), and then nothing of it may be used.
bool sodiumReady();

class SHA256 {
 public:
  // Starts libsodium first (sodiumReady); SHA-256 itself works whatever it answers.
  SHA256();
  void add(std::string_view bytes);
  // The digest in 64 lower-case hex digits; the object is spent.
  std::string hexDigest();

 private:
  crypto_hash_sha256_state state_{};
};
