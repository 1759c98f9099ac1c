#include "restart_policy.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "driver.h"
#include "log.h"
#include "settings.h"

namespace {

std::string_view withoutLineEnd(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

// Whether a line is one of the option parser's failure messages.
bool isOptionFailure(std::string_view line) {
  static constexpr std::array<std::string_view, 5> kFailureStarts{
      "bad flag syntax: ", "flag provided but not defined: -", "invalid boolean value ",
      "flag needs an argument: -", "invalid value "};
  return std::ranges::any_of(kFailureStarts,
                             [&](std::string_view start) { return line.starts_with(start); });
}

}  // namespace

void OutputWatch::see(std::string_view line) {
  bool first = std::exchange(first_, false);
  // Option errors and the usage listing are written plain; the other
  // refusals are log lines behind the time.
  std::optional<std::string_view> message = logLineMessage(line);
  if (!message) {
    std::string_view plain = withoutLineEnd(line);
    if (first && plain.starts_with("Usage of ")) showedHelp_ = true;
    if (isOptionFailure(plain)) refusal_ = plain;
    return;
  }
  if (isSettingsRefusal(*message)) refusal_ = *message;
  if (isWatchingMessage(*message)) watching_ = true;
}

ExitVerdict judgeExit(uint32_t exitStatus, const OutputWatch& output) {
  if (exitStatus == 0 && !output.watching()) return ExitVerdict::kEndedByItself;
  bool refusalStatus = exitStatus == kExitNoSaveRoot || exitStatus == kExitUsage;
  if (refusalStatus && !output.refusal().empty()) return ExitVerdict::kConfigurationFault;
  return ExitVerdict::kRestart;
}

Duration RestartBackoff::next(Duration ranFor) {
  if (ranFor >= kHealthyRun) pause_ = kFirst;
  Duration now = pause_;
  pause_ = pause_ >= kLongest / 2 ? kLongest : pause_ * 2;
  return now;
}
