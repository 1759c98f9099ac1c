#include "option_check.h"

#include <utility>

#include "settings.h"
#include "url.h"

namespace {

OptionCheck refused(int exitStatus, std::string message, std::string usage = "") {
  return {OptionCheck::Outcome::kRefused, exitStatus, std::move(message), std::move(usage)};
}

}  // namespace

OptionCheck checkWatchOptions(const std::string& program, const std::vector<std::string>& options) {
  std::vector<std::string> args{program, "-watch"};
  args.insert(args.end(), options.begin(), options.end());
  CommandLine line = readCommandLine(args);
  switch (line.outcome) {
    case OptionSet::Outcome::kHelp:
      return {OptionCheck::Outcome::kHelp, 0, "", line.output};
    case OptionSet::Outcome::kFailed: {
      // The message line, then the usage listing.
      size_t end = line.output.find('\n');
      return refused(kExitUsage, line.output.substr(0, end), line.output.substr(end + 1));
    }
    case OptionSet::Outcome::kParsed:
      break;
  }
  const Settings& settings = line.settings;
  if (Status ok = checkSaveRoot(settings); !ok)
    return refused(kExitNoSaveRoot, ok.error().message());
  if (Status ok = checkInterval(settings); !ok) return refused(kExitUsage, ok.error().message());
  // razuviz itself would log this at every pass and upload nothing.
  if (Result<ParsedURL> url = parseURL(settings.endpoint); !url) {
    return refused(kExitUsage, url.error().message());
  }
  return {};
}
