// -install's check of the player's options, before anything is registered:
// razuviz's own reading of them, as the agent will run them (in watch mode),
// so that what razuviz would refuse at its start -install refuses at once.
#pragma once

#include <string>
#include <vector>

struct OptionCheck {
  enum class Outcome {
    kRuns,     // razuviz would run with them
    kHelp,     // they ask for razuviz's usage listing
    kRefused,  // razuviz would refuse them
  };
  Outcome outcome = Outcome::kRuns;
  int exitStatus = 0;   // kRefused: razuviz's exit status for them
  std::string message;  // kRefused: razuviz's message, a password shown as "***"
  std::string usage;    // kHelp, and kRefused for an option error: the usage listing
};

// `program` is razuviz.exe's path (the usage listing names it); `options` are
// the player's, without the -watch that the agent puts in front.
OptionCheck checkWatchOptions(const std::string& program, const std::vector<std::string>& options);
