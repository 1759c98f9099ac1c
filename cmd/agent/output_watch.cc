/*
 * Gathers from razuviz's output what an exit status alone cannot tell, then turns the two into a
 * verdict. OutputWatch::see takes the lines in the order they were written, and judgeExit reads
 * the result once the status is known. The flags are set and never cleared, so an OutputWatch kept
 * for a second run would carry over the first one's answers.
 */
#include "output_watch.h"

#include <optional>
#include <utility>

#include "log.h"
#include "output_lines.h"
#include "settings.h"

namespace {

std::string_view withoutLineEnd(std::string_view line) {
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

}  // namespace

void OutputWatch::see(std::string_view line) {
  // The first line uses this up whatever it holds, so a usage listing printed after an option
  // error does not count as help asked for.
  bool first = std::exchange(first_, false);
  // Option errors and the usage listing are written plain; the other
  // refusals are log lines behind the time.
  std::optional<std::string_view> message = logLineMessage(line);
  if (!message) {
    std::string_view plain = withoutLineEnd(line);
    if (first && isUsageListingStart(plain)) showedHelp_ = true;
    if (isOptionFailure(plain)) refusal_ = plain;
    return;
  }
  if (isSettingsRefusal(*message)) refusal_ = *message;
  if (isWatchingMessage(*message)) watching_ = true;
}

bool asksForSinglePass(const std::vector<std::string>& args) {
  ArgumentsRead line = readCommandLine(args);
  return line.outcome == OptionSet::Outcome::kParsed && !line.settings.watch;
}

ExitVerdict judgeExit(uint32_t exitStatus, const OutputWatch& output, bool singlePassAsked) {
  if (exitStatus == 0 && output.showedHelp()) return ExitVerdict::kShowedHelp;
  if (exitStatus == 0 && singlePassAsked) return ExitVerdict::kEndedByItself;
  bool refusalStatus = exitStatus == kExitNoSaveRoot || exitStatus == kExitUsage;
  // Both parts are needed: a kill can also read as status 1, and without a refusal in the output
  // it must lead to a restart.
  if (refusalStatus && !output.refusal().empty()) return ExitVerdict::kConfigurationFault;
  return ExitVerdict::kRestart;
}

ExitVerdict judgeExit(uint32_t exitStatus, const OutputWatch& output) {
  if (exitStatus == 0 && !output.watching()) return ExitVerdict::kEndedByItself;
  return judgeExit(exitStatus, output, false);
}
