#include "log_time.h"

#include <charconv>
#include <string>

#include "log.h"

namespace {

// A field of the line's "YYYY/MM/DD hh:mm:ss" prefix; -1 when it is no number.
int field(std::string_view line, size_t at, size_t size) {
  int value = -1;
  std::string_view text = line.substr(at, size);
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : -1;
}

}  // namespace

std::optional<LocalSeconds> logLineTime(std::string_view line) {
  if (!logLineMessage(line)) return std::nullopt;
  return localSeconds(field(line, 0, 4), static_cast<unsigned>(field(line, 5, 2)),
                      static_cast<unsigned>(field(line, 8, 2)), field(line, 11, 2),
                      field(line, 14, 2), field(line, 17, 2));
}
