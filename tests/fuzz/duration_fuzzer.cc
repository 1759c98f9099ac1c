// Durations: whatever parses prints as text that parses to the same value,
// and every 64-bit value (taken from the first 8 bytes) prints as text that
// parses back to it.
#include <cstring>

#include "duration.h"
#include "fuzz_input.h"

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (std::optional<Duration> parsed = parseDuration(asText(data, size))) {
    require(parseDuration(formatDuration(*parsed)) == parsed);
  }
  if (size >= sizeof(Duration)) {
    Duration value;
    std::memcpy(&value, data, sizeof value);
    std::string printed = formatDuration(value);
    require(parseDuration(printed) == value);
    require(formatDuration(*parseDuration(printed)) == printed);
  }
  return 0;
}
