// razuviz's command line: its five options, how they are read, and the
// refusals that end the program when they cannot run. The start check
// (start_check.h) makes them in razuviz's order, for razuviz and for its
// agents, so that both agree on what razuviz would refuse.
#pragma once

#include <string>
#include <vector>

#include "duration.h"
#include "error.h"
#include "options.h"

struct Settings {
  std::string endpoint;
  std::string nickname;
  std::string saveRoot;
  bool watch = false;
  Duration interval{};
};

// The exit statuses of the refusals.
inline constexpr int kExitNoSaveRoot = 1;
inline constexpr int kExitUsage = 2;

// What reading the arguments came to.
struct ArgumentsRead {
  OptionSet::Outcome outcome = OptionSet::Outcome::kParsed;  // kParsed: `settings` holds them
  Settings settings;
  std::string output;   // kHelp: the usage listing; kFailed: the message, then the listing
  std::string message;  // kFailed: the message alone
};

// Reads the arguments (the program's name first) over the options' defaults,
// the save root's computed now, before the arguments are read.
ArgumentsRead readCommandLine(const std::vector<std::string>& args);

// noSaveRootMessage (output_lines.h) for an empty save root (exit status 1).
Status checkSaveRoot(const Settings& settings);

// intervalRefusalMessage (output_lines.h) in watch mode with an interval of
// zero or less (exit status 2).
Status checkInterval(const Settings& settings);
