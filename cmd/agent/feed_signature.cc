/*
 * Checks a detached minisign signature over a message held in memory, against an Ed25519 public
 * key parsed from text. Key and signature texts take the same path: cut into lines, decoded from
 * base64 to an exact size, then sliced at fixed offsets. Verification makes two Ed25519 checks,
 * one of the message or its hash and one of the signature joined to the trusted comment, and
 * succeeds only when both hold. The key id is compared before either, so that another key's
 * signature gets its own message.
 */
#include "feed_signature.h"

#include <sodium.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format.h"
#include "sha256.h"

namespace {

// A key's base64 line, and a .pub file's, is far shorter.
constexpr size_t kMaxKeyText = 1024;
constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

// The lines of a text, each without its CR LF or LF; a last line feed ends
// the last line and starts none.
std::vector<std::string_view> splitLines(std::string_view text) {
  // The lines are views into `text` and last only as long as it does. "a\r\nb\n" gives "a" and
  // "b"; "a\n\n" gives "a" and an empty line.
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// Standard base64 with its padding, decoding to exactly `size` bytes.
std::optional<std::string> decodeBase64(std::string_view text, size_t size) {
  std::string bytes(size + 1, '\0');
  size_t length = 0;
  const char* end = nullptr;
  // Given `end`, libsodium reports where it stopped instead of failing on leftover characters, so
  // the position is compared with the text's end. A shorter text decodes without an error, hence
  // the check of `length`.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || length != size) {
    return std::nullopt;
  }
  bytes.resize(size);
  return bytes;
}

// Does no bounds check: the callers pass strings that decodeBase64 has sized. The signature at
// offset 10 takes bytes 10 to 73, the last of 74.
template <size_t N>
std::array<uint8_t, N> bytesAt(std::string_view bytes, size_t offset) {
  std::array<uint8_t, N> out{};
  for (size_t i = 0; i < N; ++i) out[i] = static_cast<uint8_t>(bytes[offset + i]);
  return out;
}

struct SignatureFile {
  bool prehashed = false;  // "ED": the signature is of the message's BLAKE2b-512
  std::array<uint8_t, 8> keyID{};
  std::array<uint8_t, 64> signature{};
  // A view into the text given to parseSignatureFile, which must outlive this struct.
  std::string_view trustedComment;
  std::array<uint8_t, 64> globalSignature{};  // of signature || trusted comment
};

Error malformed(std::string_view what) { return errorf("malformed signature: %s", what); }

Result<SignatureFile> parseSignatureFile(std::string_view text) {
  if (std::cmp_greater(text.size(), kMaxSignatureSize)) {
    return malformed(format("more than %d bytes", kMaxSignatureSize));
  }
  std::vector<std::string_view> lines = splitLines(text);
  if (lines.size() != 4) return malformed(format("%d lines, not 4", lines.size()));
  if (!lines[0].starts_with(kUntrusted)) return malformed("no untrusted comment");
  if (!lines[2].starts_with(kTrusted)) return malformed("no trusted comment");
  // Algorithm, key id and signature in one block: 74 bytes, so 100 characters of base64.
  std::optional<std::string> signature = decodeBase64(lines[1], 2 + 8 + 64);
  if (!signature) return malformed("the signature is not 74 bytes of base64");
  std::optional<std::string> global = decodeBase64(lines[3], 64);
  if (!global) return malformed("the global signature is not 64 bytes of base64");
  SignatureFile file;
  std::string_view algorithm = std::string_view(*signature).substr(0, 2);
  if (algorithm != "ED" && algorithm != "Ed") return malformed("not an Ed25519 signature");
  file.prehashed = algorithm == "ED";
  file.keyID = bytesAt<8>(*signature, 2);
  file.signature = bytesAt<64>(*signature, 10);
  // Kept without its prefix, because the global signature covers only what follows it.
  file.trustedComment = lines[2].substr(kTrusted.size());
  file.globalSignature = bytesAt<64>(*global, 0);
  return file;
}

bool signs(const std::array<uint8_t, 64>& signature, std::string_view message,
           const std::array<uint8_t, 32>& key) {
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(message.data()),
                                     message.size(), key.data()) == 0;
}

std::string blake2b512(std::string_view message) {
  // The longest BLAKE2b output, 64 bytes; the null key below makes it a plain, unkeyed hash.
  std::string hash(crypto_generichash_BYTES_MAX, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), hash.size(),
                     reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                     nullptr, 0);
  return hash;
}

}  // namespace

Result<MinisignKey> parseMinisignKey(std::string_view text) {
  if (text.size() > kMaxKeyText) return Error("malformed public key: too long");
  std::vector<std::string_view> lines = splitLines(text);
  // Only a first line can be the comment. Empty text gives no lines and is refused by the count
  // below.
  if (!lines.empty() && lines.front().starts_with(kUntrusted)) lines.erase(lines.begin());
  if (lines.size() != 1) return Error("malformed public key: not one line of base64");
  std::optional<std::string> bytes = decodeBase64(lines.front(), 2 + 8 + 32);
  if (!bytes) return Error("malformed public key: not 42 bytes of base64");
  if (!bytes->starts_with("Ed")) return Error("malformed public key: not an Ed25519 key");
  return MinisignKey{bytesAt<8>(*bytes, 2), bytesAt<32>(*bytes, 10)};
}

Status verifyMinisign(const MinisignKey& key, std::string_view message, std::string_view minisig) {
  if (!sodiumReady()) return Error("libsodium could not start");
  Result<SignatureFile> file = parseSignatureFile(minisig);
  if (!file) return file.error();
  if (file->keyID != key.id) return Error("not signed by this build's key");
  // Held in a local because signs() gets only a view of it.
  std::string hash = file->prehashed ? blake2b512(message) : std::string();
  if (!signs(file->signature, file->prehashed ? hash : message, key.key)) {
    return Error("bad signature");
  }
  // The raw 64 signature bytes, then the comment: this ties the comment to this very signature, so
  // one taken from another file fails.
  std::string signedComment(file->signature.begin(), file->signature.end());
  signedComment += file->trustedComment;
  if (!signs(file->globalSignature, signedComment, key.key)) return Error("bad signature");
  return {};
}
