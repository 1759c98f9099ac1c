// %q quoting on any bytes: the result is valid UTF-8 in double quotes, with
// no control characters left raw, at most 4 bytes for each byte quoted (a
// byte as \xHH) plus the quotes.
#include <string>

#include "fuzz_input.h"
#include "quote.h"
#include "utf8.h"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string quoted = quote(asText(data, size));
  require(isValidUTF8(quoted));
  require(quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"');
  require(quoted.size() <= 4 * size + 2);
  for (char c : quoted) {
    unsigned char byte = static_cast<unsigned char>(c);
    require(byte >= 0x20 && byte != 0x7F);
  }
  // Inside the quotes every double quote is escaped.
  for (size_t i = 1; i + 1 < quoted.size(); ++i) {
    if (quoted[i] == '\\') {
      ++i;
    } else {
      require(quoted[i] != '"');
    }
  }
  return 0;
}
