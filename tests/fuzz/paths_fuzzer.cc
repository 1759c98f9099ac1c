// Cleaning and joining in both styles on any bytes (parts split at NUL bytes):
// cleaning is idempotent, and a joined path is already clean.
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "paths.h"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = asText(data, size);
  std::vector<std::string_view> parts = splitAtNUL(text);
  for (PathStyle style : {PathStyle::kPOSIX, PathStyle::kWindows}) {
    std::string clean = cleanPath(style, text);
    require(cleanPath(style, clean) == clean);
    require(!clean.empty());

    std::string joined = joinPath(style, parts);
    require(cleanPath(style, joined) == joined || joined.empty());
    require(joinPath(style, {joined}) == joined);

    (void)baseName(style, text);
  }
  return 0;
}
