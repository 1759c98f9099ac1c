// What the agent hands the razuviz it starts: the arguments, with the
// endpoint's password taken out of them, and the password on its own for the
// child's environment (handoff.h). Any user can read a process's command line;
// only its owner its environment. The player's options, in the Run value,
// stay as they wrote them.
#pragma once

#include <string>
#include <vector>

struct ChildArguments {
  std::vector<std::string> args;  // the program's name first, as given
  std::string password;           // for kPasswordVariable; empty: none to hand on
};

// Every endpoint among `args` (-endpoint URL, -endpoint=URL, one dash or two)
// without its password; the password of the last, which razuviz uses.
ChildArguments withoutEndpointPassword(std::vector<std::string> args);
