// checkJSON on any bytes: no crash, and its verdict agrees with what
// wrapping or extending a text must do to it.
#include <string>

#include "fuzz_input.h"
#include "json_scanner.h"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = asText(data, size);
  Status status = checkJSON(text);
  // Space around a value is allowed, so it never changes the verdict.
  require(checkJSON(" \t" + std::string(text) + "\r\n").ok() == status.ok());
  if (status.ok()) {
    // One value in an array is still one value (the depth limit aside), and
    // a second value after the first never is.
    require(size + 1 >= kMaxJSONDepth || checkJSON("[" + std::string(text) + "]").ok());
    require(!checkJSON(std::string(text) + " {}").ok());
  } else {
    require(!status.error().message().empty());
  }
  return 0;
}
