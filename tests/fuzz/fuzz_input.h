// Small helpers the fuzz targets share: the input as text, and split into
// parts at NUL bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

inline std::string_view asText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::vector<std::string_view> splitAtNUL(std::string_view text) {
  std::vector<std::string_view> parts;
  for (;;) {
    size_t end = text.find('\0');
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// A broken property stops the fuzzer on the input that broke it.
inline void require(bool holds) {
  if (!holds) std::abort();
}
