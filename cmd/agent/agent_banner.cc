/*
 * Builds the agent's banner and reads the version back out of log text, so both directions depend
 * on one wording. The search takes lines from the end and stops at the first that parses as a
 * banner. Its result has the form upgradeMessage takes as the previous version.
 */
#include "agent_banner.h"

#include "format.h"
#include "log.h"
#include "versions.h"

namespace {

constexpr std::string_view kBannerStart = "agent: razuvizw.exe ";

std::optional<std::string> bannerVersion(std::string_view line) {
  std::optional<std::string_view> message = logLineMessage(line);
  if (!message || !message->starts_with(kBannerStart)) return std::nullopt;
  std::string_view rest = message->substr(kBannerStart.size());
  // The first " runs " ends the version, so "1.4.0 runs x runs y" gives end 5 and "1.4.0"; an
  // empty version or one holding a space is rejected.
  size_t end = rest.find(" runs ");
  if (end == 0 || end == rest.npos || rest.substr(0, end).find(' ') != rest.npos) {
    return std::nullopt;
  }
  return std::string(rest.substr(0, end));
}

}  // namespace

std::string bannerMessage(std::string_view version, std::string_view shownCommandLine) {
  return format("%s%s runs %s", kBannerStart, version, shownCommandLine);
}

std::optional<std::string> lastBannerVersion(std::string_view logText) {
  // From the end: the last banner is the latest agent's.
  while (!logText.empty()) {
    // The cut below leaves the preceding line's newline last; unless it is dropped, rfind finds it
    // again and the loop never ends.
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
  return format(compareVersions(current, *previous).value_or(0) > 0
                    ? "agent: upgraded from razuviz %s to %s"
                    : "agent: changed from razuviz %s to %s",
                *previous, current);
}
