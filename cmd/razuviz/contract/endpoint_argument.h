// The endpoint option in a program's own arguments, which other users see
// (ps, /proc/PID/cmdline) for as long as the program runs.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform.h"
#include "url.h"

// The index of the argument holding the endpoint's URL when `args[at]` names
// the option (-endpoint URL, -endpoint=URL, with one dash or two); 0 otherwise.
size_t endpointValueAt(const std::vector<std::string>& args, size_t at);

// The arguments, copied; then the endpoint's password shows as "***" in what
// others see of them. An argument that only looks like the option (the value
// of another) is hidden all the same, which costs nothing: the program reads
// its copy. razuviz takes its own so (its agents put no password in the
// arguments they start it with: they hand it over in the environment).
template <typename Char>
std::vector<std::string> takeArguments(int argc, Char** argv) {
  std::vector<std::string> args = platform::commandLineArgs(argc, argv);
  for (size_t at = 1; at < args.size(); ++at) {
    size_t value = endpointValueAt(args, at);
    if (value == 0) continue;
    std::string shown = redactPassword(args[value]);
    if (shown != args[value]) platform::hideArgumentSecret(argv, static_cast<int>(value), shown);
  }
  return args;
}
