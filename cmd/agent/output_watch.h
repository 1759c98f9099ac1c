// How razuviz ended, told from its exit status and its output. razuviz
// refuses to run, with exit status 1 or 2, when its options or save folder
// need fixing: that will not mend itself, so the agent stops and says why. By
// itself it ends with status 0 only after its usage listing or after the
// single pass its options asked for (-watch=false), which the agent knows
// from the options it passed: nothing to restart either. Anything else (a
// crash, a kill, which on Windows reads as status 1 after Task Manager's "End
// task" and as 0 after some tools, even in the middle of the first pass; an
// exit it does not know) is started again (restart_policy.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  kEndedByItself,       // status 0 after the single pass asked for; nothing to restart
  kShowedHelp,          // status 0 after its usage listing (-h); nothing to restart
};

// Whether razuviz's arguments (its program name first) ask for a single pass:
// they read, and the last -watch among them is false. The agent puts -watch
// first and the player's options after it, which may say -watch=false.
bool asksForSinglePass(const std::vector<std::string>& args);

// For the agent, which knows what it asked for: status 0 ends nothing but a
// single pass asked for or the usage listing.
ExitVerdict judgeExit(uint32_t exitStatus, const OutputWatch& output, bool singlePassAsked);
// For a reader of razuviz's output alone, which cannot tell a kill with
// status 0 from an end: status 0 before the "watching" line is an end by
// itself (its usage listing included).
ExitVerdict judgeExit(uint32_t exitStatus, const OutputWatch& output);
