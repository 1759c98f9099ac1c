// The reply decoder on any bytes, with a limit taken from the input's length:
// it keeps no more entries than the limit, agrees with checkJSON on syntax,
// and a limited decode sees the same count, message and leading entries as
// an unlimited one.
#include <limits>

#include "fuzz_input.h"
#include "json_scanner.h"
#include "upload_response.h"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body = asText(data, size);
  const size_t limit = size % 4;

  Result<UploadResponse> limited = decodeUploadResponse(body, limit);
  Status syntax = checkJSON(body);
  if (!syntax.ok()) {
    // A text that is not JSON fails with the scan's message.
    require(!limited.ok() && limited.error().message() == syntax.error().message());
    return 0;
  }
  // Well-formed text fails only for a value of the wrong kind.
  require(limited.ok() || limited.error().message().starts_with("cannot decode "));

  Result<UploadResponse> whole = decodeUploadResponse(body, std::numeric_limits<size_t>::max());
  require(limited.ok() == whole.ok());
  if (!limited.ok()) {
    require(limited.error().message() == whole.error().message());
    return 0;
  }
  require(limited->results.size() <= limit);
  require(limited->results.size() <= limited->resultCount);
  require(whole->resultCount == limited->resultCount &&
          whole->results.size() == whole->resultCount);
  require(whole->nickname == limited->nickname);
  for (size_t i = 0; i < limited->results.size(); ++i) {
    require(whole->results[i].file == limited->results[i].file &&
            whole->results[i].status == limited->results[i].status &&
            whole->results[i].reason == limited->results[i].reason);
  }
  return 0;
}
