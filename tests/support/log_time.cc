#include "log_time.h"

#include "log.h"

std::optional<LocalSeconds> logLineTime(std::string_view line) {
  std::optional<std::tm> local = logLineLocalTime(line);
  return local ? localSeconds(*local) : std::nullopt;
}
