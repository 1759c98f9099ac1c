// minisign's signatures, checked with libsodium: the public key a build
// carries and the `.minisig` file beside a signed file.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "error.h"

// The most of a signature file that is read.
inline constexpr int64_t kMaxSignatureSize = int64_t{4} * 1024;

struct MinisignKey {
  std::array<uint8_t, 8> id;
  std::array<uint8_t, 32> key;  // Ed25519
};

// The key's base64 line ("RW..."), or a whole .pub file with its untrusted
// comment line before it.
Result<MinisignKey> parseMinisignKey(std::string_view text);

// Whether `minisig` (a whole .minisig file: untrusted comment, signature,
// trusted comment, global signature) signs `message` with `key`, prehashed
// ("ED") or not ("Ed"), and its trusted comment too. Fails with "not signed
// by this build's key" (another key's id), "bad signature" or "malformed
// signature: <what>".
Status verifyMinisign(const MinisignKey& key, std::string_view message, std::string_view minisig);
