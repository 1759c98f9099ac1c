#include "start_check.h"

#include <utility>

#include "url.h"

namespace {

StartCheck refused(StartCheck check, int exitStatus, std::string message) {
  check.outcome = StartCheck::Outcome::kRefused;
  check.exitStatus = exitStatus;
  check.message = std::move(message);
  return check;
}

// The parser's message line, then the usage listing after it.
StartCheck optionRefusal(const ArgumentsRead& read) {
  StartCheck check = refused({}, kExitUsage, read.message);
  check.usage = read.output.substr(read.message.size() + 1);
  return check;
}

}  // namespace

StartCheck checkStart(const std::vector<std::string>& args) {
  ArgumentsRead read = readCommandLine(args);
  StartCheck check;
  switch (read.outcome) {
    case OptionSet::Outcome::kHelp:
      check.outcome = StartCheck::Outcome::kHelp;
      check.usage = std::move(read.output);
      return check;
    case OptionSet::Outcome::kFailed:
      return optionRefusal(read);
    case OptionSet::Outcome::kParsed:
      break;
  }
  check.settings = std::move(read.settings);
  if (Status ok = checkSaveRoot(check.settings); !ok) {
    return refused(std::move(check), kExitNoSaveRoot, ok.error().message());
  }
  if (Status ok = checkInterval(check.settings); !ok) {
    check = refused(std::move(check), kExitUsage, ok.error().message());
    check.afterFirstPass = true;
  }
  return check;
}

Status checkEndpointForAgent(const Settings& settings) {
  if (Result<ParsedURL> url = parseURL(settings.endpoint); !url) return url.error();
  return Status();
}

StartCheck checkAgentStart(const std::vector<std::string>& args) {
  StartCheck check = checkStart(args);
  if (check.outcome != StartCheck::Outcome::kRuns) return check;
  if (Status ok = checkEndpointForAgent(check.settings); !ok) {
    return refused(std::move(check), kExitUsage, ok.error().message());
  }
  return check;
}
