#include "child_command.h"

#include "settings.h"

bool takesDefaultSaveRoot(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  // A save root set first, which no command line can: its NUL byte would end
  // the argument. Only a -save-root in `args` replaces it.
  const std::string unset("\0unset", 6);
  std::vector<std::string> probe{args.front(), "-save-root", unset};
  probe.insert(probe.end(), args.begin() + 1, args.end());
  ArgumentsRead line = readCommandLine(probe);
  return line.outcome == OptionSet::Outcome::kParsed && line.settings.saveRoot == unset;
}
