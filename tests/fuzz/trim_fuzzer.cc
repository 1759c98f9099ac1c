// Trimming on any bytes: the result is a part of the text (the same bytes in
// place) and trimming it again changes nothing.
#include <functional>

#include "fuzz_input.h"
#include "trim.h"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = asText(data, size);
  std::string_view trimmed = trimSpace(text);
  if (!trimmed.empty()) {
    std::less_equal<const char*> notAfter;
    require(notAfter(text.data(), trimmed.data()) &&
            notAfter(trimmed.data() + trimmed.size(), text.data() + text.size()));
  }
  require(trimmed.size() <= text.size());
  require(trimSpace(trimmed) == trimmed);
  return 0;
}
