#include "agent_banner.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "format.h"
#include "log.h"

namespace {

constexpr std::string_view kBannerStart = "agent: razuvizw.exe ";

std::optional<std::string> bannerVersion(std::string_view line) {
  std::optional<std::string_view> message = logLineMessage(line);
  if (!message || !message->starts_with(kBannerStart)) return std::nullopt;
  std::string_view rest = message->substr(kBannerStart.size());
  size_t end = rest.find(" runs ");
  if (end == 0 || end == rest.npos || rest.substr(0, end).find(' ') != rest.npos) {
    return std::nullopt;
  }
  return std::string(rest.substr(0, end));
}

// A version's dotted integers ("0.10.2": 0, 10, 2); nullopt for one that is
// anything else ("0.2.0-rc1", "", "1..2").
std::optional<std::vector<uint64_t>> versionNumbers(std::string_view version) {
  std::vector<uint64_t> numbers{0};
  bool digitSeen = false;
  for (char c : version) {
    if (c == '.' && digitSeen) {
      numbers.push_back(0);
      digitSeen = false;
    } else if (c >= '0' && c <= '9' && numbers.back() <= (UINT64_MAX - 9) / 10) {
      numbers.back() = numbers.back() * 10 + static_cast<uint64_t>(c - '0');
      digitSeen = true;
    } else {
      return std::nullopt;
    }
  }
  if (!digitSeen) return std::nullopt;
  return numbers;
}

// Whether `current` is a later version than `previous`, part by part as
// numbers ("0.10.0" after "0.9.0"), a missing part as 0.
bool isNewer(std::string_view current, std::string_view previous) {
  std::optional<std::vector<uint64_t>> now = versionNumbers(current);
  std::optional<std::vector<uint64_t>> before = versionNumbers(previous);
  if (!now || !before) return false;
  size_t parts = std::max(now->size(), before->size());
  now->resize(parts, 0);
  before->resize(parts, 0);
  return *now > *before;
}

}  // namespace

std::string bannerMessage(std::string_view version, std::string_view shownCommandLine) {
  return format("%s%s runs %s", kBannerStart, version, shownCommandLine);
}

std::optional<std::string> lastBannerVersion(std::string_view logText) {
  // From the end: the last banner is the latest agent's.
  while (!logText.empty()) {
    if (logText.ends_with('\n')) logText.remove_suffix(1);
    size_t start = logText.rfind('\n');
    start = start == logText.npos ? 0 : start + 1;
    if (auto version = bannerVersion(logText.substr(start))) return version;
    logText = logText.substr(0, start);
  }
  return std::nullopt;
}

std::optional<std::string> upgradeMessage(const std::optional<std::string>& previous,
                                          std::string_view current) {
  if (!previous || *previous == current) return std::nullopt;
  // A version that is not newer (an older setup run over a newer one) was no upgrade.
  return format(isNewer(current, *previous) ? "agent: upgraded from razuviz %s to %s"
                                            : "agent: changed from razuviz %s to %s",
                *previous, current);
}
