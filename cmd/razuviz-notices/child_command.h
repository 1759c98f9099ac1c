// What razuviz-notices makes of the arguments it is to start razuviz with.
#pragma once

#include <optional>
#include <string>
#include <vector>

// razuviz's command line, and the endpoint's password taken out of it: any
// user can read a process's arguments, only its owner its environment.
struct ChildCommand {
  std::vector<std::string> args;
  // For razuviz's kPasswordVariable (handoff.h); nullopt: razuviz's
  // environment is ours, unchanged.
  std::optional<std::string> password;
};

// `args` (the program first) with every -endpoint URL less its password
// (-endpoint URL or -endpoint=URL, one dash or two); the password is that of
// the last, which is the one razuviz reads.
ChildCommand childCommand(std::vector<std::string> args);

// Whether razuviz started with `args` (the program first) watches the default
// save folder, which it looks for at its start (defaultSaveRoot), rather than
// one that -save-root names. Read by razuviz's own option parser.
bool takesDefaultSaveRoot(const std::vector<std::string>& args);
