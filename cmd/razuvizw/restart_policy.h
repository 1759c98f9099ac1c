// What the agent does when razuviz.exe ends on its own. razuviz refuses to
// run, with exit status 1 or 2, when its options or save folder need fixing:
// that will not mend itself, so the agent stops and says why. By itself it
// ends with status 0 only after its usage listing or a single pass, never
// once it watches: nothing to restart either. Anything else (a crash, a kill,
// which on Windows reads as status 1 after Task Manager's "End task" and as 0
// after some tools, an exit it does not know) is retried after a pause that
// grows while the failures go on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "duration.h"

// razuviz's output, line by line, watched for what tells how it ended: the
// refusals it prints just before it ends (an option error, then its usage
// listing; "could not determine the save directory; ..."; "cannot watch with
// interval ..."), its usage listing alone, and the line that begins watching.
class OutputWatch {
 public:
  // One line as razuviz wrote it, with or without its line feed.
  void see(std::string_view line);

  // The refusal's message, without the time; empty when none came.
  const std::string& refusal() const { return refusal_; }
  // Whether the output began with the usage listing: razuviz was asked for help.
  bool showedHelp() const { return showedHelp_; }
  // Whether razuviz began watch mode.
  bool watching() const { return watching_; }

 private:
  bool first_ = true;
  bool showedHelp_ = false;
  bool watching_ = false;
  std::string refusal_;
};

enum class ExitVerdict {
  kRestart,             // a crash, a kill, anything unforeseen
  kConfigurationFault,  // status 1 or 2 after a refusal: stop until the options are fixed
  kEndedByItself,       // status 0 before watching: help or a single pass; nothing to restart
};

ExitVerdict judgeExit(uint32_t exitStatus, const OutputWatch& output);

class RestartBackoff {
 public:
  static constexpr Duration kFirst = 5 * kSecond;
  static constexpr Duration kLongest = 10 * kMinute;
  // A child that ran this long was healthy: its failure starts the pauses over.
  static constexpr Duration kHealthyRun = 10 * kMinute;

  // The pause before the next start, after a child that ran for `ranFor`.
  Duration next(Duration ranFor);

 private:
  Duration pause_ = kFirst;
};
