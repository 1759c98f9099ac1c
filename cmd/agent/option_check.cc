/*
 * Runs the agent's start check on the program, -watch and the given options.
 */
#include "option_check.h"

OptionCheck checkWatchOptions(const std::string& program, const std::vector<std::string>& options) {
  std::vector<std::string> args{program, "-watch"};
  args.insert(args.end(), options.begin(), options.end());
  return checkAgentStart(args);
}
