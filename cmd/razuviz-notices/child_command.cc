#include "child_command.h"

#include <utility>

#include "endpoint_argument.h"
#include "handoff.h"
#include "settings.h"

ChildCommand childCommand(std::vector<std::string> args) {
  ChildCommand command;
  for (size_t at = 1; at < args.size(); ++at) {
    size_t value = endpointValueAt(args, at);
    if (value == 0) continue;
    std::string& arg = args[value];
    // -endpoint=URL holds the option's name before the URL.
    size_t url = value == at ? arg.find('=') + 1 : 0;
    EndpointHandoff handoff = splitEndpointPassword(std::string_view(arg).substr(url));
    command.password.reset();
    if (handoff.password.empty()) continue;
    arg = arg.substr(0, url) + handoff.endpoint;
    command.password = std::move(handoff.password);
  }
  command.args = std::move(args);
  return command;
}

bool takesDefaultSaveRoot(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  // A save root set first, which no command line can: its NUL byte would end
  // the argument. Only a -save-root in `args` replaces it.
  const std::string unset("\0unset", 6);
  std::vector<std::string> probe{args.front(), "-save-root", unset};
  probe.insert(probe.end(), args.begin() + 1, args.end());
  CommandLine line = readCommandLine(probe);
  return line.outcome == OptionSet::Outcome::kParsed && line.settings.saveRoot == unset;
}
