// minisign's key and signature files on any bytes, split at NUL into a key
// text, a message and a signature file: a key or a reason, a verdict or a
// reason, never a crash. A signature file of the fuzzer's own making is
// never taken for one of the test key's.
#include <string>
#include <vector>

#include "agent_update_fixture.h"
#include "feed_signature.h"
#include "fuzz_input.h"

namespace {

bool isSignatureReason(const std::string& message) {
  return message == "not signed by this build's key" || message == "bad signature" ||
         message.starts_with("malformed signature: ");
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = splitAtNUL(asText(data, size));
  Result<MinisignKey> key = parseMinisignKey(parts[0]);
  if (!key) require(key.error().message().starts_with("malformed public key: "));
  if (parts.size() < 3) return 0;
  if (key) {
    Status verified = verifyMinisign(*key, parts[1], parts[2]);
    require(verified || isSignatureReason(verified.error().message()));
  }
  // Under the test key only the fixture's own signatures of the fixture's
  // feed hold; anything else the fuzzer makes must fail.
  Status verified = verifyMinisign(*parseMinisignKey(kFeedPublicKey), parts[1], parts[2]);
  if (verified) {
    require(parts[1] == kFeedJSON);
  } else {
    require(isSignatureReason(verified.error().message()));
  }
  return 0;
}
