// razuviz's check of its command line as it starts: the arguments read (readCommandLine),
// then the save root and the interval checked (settings.h). razuviz's driver runs, answers
// with the usage listing or refuses as it says, and the agents check a player's options with
// it before they register or run them, so that they refuse what razuviz would refuse, with
// razuviz's own message and exit status.
#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "settings.h"

struct StartCheck {
  enum class Outcome {
    kRuns,     // razuviz runs with `settings`
    kHelp,     // razuviz writes `usage` and ends with status 0
    kRefused,  // razuviz writes `message` (and `usage`) and ends with `exitStatus`
  };
  Outcome outcome = Outcome::kRuns;
  Settings settings;    // kRuns, and a refusal after the first pass
  int exitStatus = 0;   // kRefused: kExitUsage or kExitNoSaveRoot
  std::string message;  // kRefused: razuviz's message, a password shown as "***"
  std::string usage;    // kHelp, and kRefused for an option error: the usage listing
  // kRefused: razuviz refuses only after its first pass and its "watching" line, which the
  // agents read before the refusal (the interval's, in watch mode); the agents refuse at once.
  bool afterFirstPass = false;
};

// `args` are the program's name, then its arguments.
StartCheck checkStart(const std::vector<std::string>& args);

// The agents' own check, which razuviz itself does not make: razuviz takes a malformed
// endpoint as an exchange that failed, logs "upload for <steam ID>: parse ..." for each batch
// and runs on (a single pass then ends with status 0), so that its log says what went wrong
// as it would for a service that is down. An agent refuses one at once: the player who
// registers razuviz to start at log-on is there to hear it now, and nobody is at log-on.
// The error is the URL parser's message, a password shown as "***".
Status checkEndpointForAgent(const Settings& settings);

// checkStart, then checkEndpointForAgent, whose refusal ends with kExitUsage: what an agent
// refuses of razuviz's arguments before it starts razuviz with them.
StartCheck checkAgentStart(const std::vector<std::string>& args);
