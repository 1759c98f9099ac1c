#include <gtest/gtest.h>

#include <string>

#include "agent_update_fixture.h"
#include "feed_signature.h"

namespace {

MinisignKey feedKey() {
  Result<MinisignKey> key = parseMinisignKey(kFeedPublicKey);
  EXPECT_TRUE(key.ok()) << key.error().message();
  return *key;
}

// `text` with the byte at `offset` changed.
std::string flipped(std::string_view text, size_t offset, char with) {
  std::string changed(text);
  EXPECT_NE(changed.at(offset), with);
  changed.at(offset) = with;
  return changed;
}

// The offset of the n-th line's start (0 the first).
size_t lineStart(std::string_view text, int n) {
  size_t at = 0;
  for (int i = 0; i < n; ++i) at = text.find('\n', at) + 1;
  return at;
}

TEST(FeedSignature, TheKeyReadsAsAFileOrItsLine) {
  MinisignKey key = feedKey();
  std::string line(kFeedPublicKey.substr(lineStart(kFeedPublicKey, 1)));
  line.pop_back();
  Result<MinisignKey> fromLine = parseMinisignKey(line);
  ASSERT_TRUE(fromLine.ok()) << fromLine.error().message();
  EXPECT_EQ(fromLine->id, key.id);
  EXPECT_EQ(fromLine->key, key.key);
  // The id as minisign prints it, its bytes in reverse: 087C0C87D7D0BA64.
  EXPECT_EQ(key.id[0], 0x64);
  EXPECT_EQ(key.id[7], 0x08);
}

TEST(FeedSignature, WhatIsNoKeyIsRefused) {
  const char* cases[] = {
      "",
      "untrusted comment: x\n",
      "RWRkutDXhwx8CBbBiZYUTsrvDPunp7W2+iLxWcuJjqHTmSU/fJiR7W7",  // one character short
      "RWRkutDXhwx8CBbBiZYUTsrvDPunp7W2+iLxWcuJjqHTmSU/fJiR7W7c=",
      "RWRkutDXhwx8CBbBiZYUTsrvDPunp7W2+iLxWcuJjqHTmSU/fJiR7W7c\nRW\n",
      // "Fd" where "Ed" stands.
      "RmRkutDXhwx8CBbBiZYUTsrvDPunp7W2+iLxWcuJjqHTmSU/fJiR7W7c",
  };
  for (const char* text : cases) {
    Result<MinisignKey> key = parseMinisignKey(text);
    ASSERT_FALSE(key.ok()) << text;
    EXPECT_TRUE(key.error().message().starts_with("malformed public key: ")) << text;
  }
}

TEST(FeedSignature, PrehashedAndLegacySignaturesOfTheKeyHold) {
  MinisignKey key = feedKey();
  for (std::string_view signature : {kPrehashedSignature, kLegacySignature}) {
    Status verified = verifyMinisign(key, kFeedJSON, signature);
    EXPECT_TRUE(verified.ok()) << verified.error().message();
    // As a file written on Windows, too.
    std::string crlf;
    for (char c : signature) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_TRUE(verifyMinisign(key, kFeedJSON, crlf).ok());
  }
}

TEST(FeedSignature, AChangedByteAnywhereIsABadSignature) {
  MinisignKey key = feedKey();
  std::string message(kFeedJSON);
  std::string changedMessage = flipped(message, message.find("0.2.0"), '9');
  for (std::string_view signature : {kPrehashedSignature, kLegacySignature}) {
    std::string sig(signature);
    size_t signatureLine = lineStart(sig, 1);
    size_t trusted = lineStart(sig, 2) + std::string_view("trusted comment: razuviz ").size();
    size_t global = lineStart(sig, 3);
    struct Case {
      std::string message, signature;
    };
    const Case cases[] = {
        {changedMessage, sig},
        {message + " ", sig},
        {message, flipped(sig, signatureLine + 40, sig[signatureLine + 40] == 'A' ? 'B' : 'A')},
        {message, flipped(sig, trusted, '1')},  // "razuviz 1.2.0 update feed"
        {message, flipped(sig, global + 10, sig[global + 10] == 'A' ? 'B' : 'A')},
    };
    for (const Case& c : cases) {
      Status verified = verifyMinisign(key, c.message, c.signature);
      ASSERT_FALSE(verified.ok()) << c.signature;
      EXPECT_EQ(verified.error().message(), "bad signature") << c.signature;
    }
  }
}

TEST(FeedSignature, AnotherKeysSignatureIsNotThisBuilds) {
  Status verified = verifyMinisign(feedKey(), kFeedJSON, kOtherKeySignature);
  ASSERT_FALSE(verified.ok());
  EXPECT_EQ(verified.error().message(), "not signed by this build's key");
  Result<MinisignKey> other = parseMinisignKey(kOtherPublicKey);
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(verifyMinisign(*other, kFeedJSON, kOtherKeySignature).ok());
}

TEST(FeedSignature, AnUnreadableSignatureIsMalformed) {
  std::string sig(kPrehashedSignature);
  size_t second = lineStart(sig, 1);
  struct Case {
    std::string signature, message;
  };
  const Case cases[] = {
      {"", "malformed signature: 0 lines, not 4"},
      {sig.substr(0, lineStart(sig, 3)), "malformed signature: 3 lines, not 4"},
      {sig.substr(0, sig.size() - 10) + "\n",
       "malformed signature: the global signature is not 64 bytes of base64"},
      {sig + "more\n", "malformed signature: 5 lines, not 4"},
      {sig.substr(second), "malformed signature: 3 lines, not 4"},
      {"x" + sig, "malformed signature: no untrusted comment"},
      {flipped(sig, lineStart(sig, 2), 'T'), "malformed signature: no trusted comment"},
      {flipped(sig, second + 5, '*'),
       "malformed signature: the signature is not 74 bytes of base64"},
      // "RU" -> "SU": neither "ED" nor "Ed".
      {flipped(sig, second, 'S'), "malformed signature: not an Ed25519 signature"},
      {sig + std::string(4096, '\n'), "malformed signature: more than 4096 bytes"},
  };
  for (const Case& c : cases) {
    Status verified = verifyMinisign(feedKey(), kFeedJSON, c.signature);
    ASSERT_FALSE(verified.ok()) << c.signature;
    EXPECT_EQ(verified.error().message(), c.message) << c.signature;
  }
}

}  // namespace
