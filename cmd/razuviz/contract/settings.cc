#include "settings.h"

#include <utility>

#include "output_lines.h"
#include "save_root.h"

ArgumentsRead readCommandLine(const std::vector<std::string>& args) {
  ArgumentsRead read;
  Settings& s = read.settings;
  OptionSet options(args.empty() ? std::string("razuviz") : args.front());
  options.addText("endpoint", &s.endpoint, RAZUVIZ_DEFAULT_ENDPOINT, "upload endpoint");
  options.addText("nickname", &s.nickname, "", "nickname to claim on first upload");
  options.addText("save-root", &s.saveRoot, defaultSaveRoot(), "Brindlemoor data directory");
  options.addBool("watch", &s.watch, false, "keep running and upload new runs as they appear");
  options.addDuration("interval", &s.interval, 60 * kSecond, "poll interval when watching");

  std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
  OptionSet::Parsed parsed = options.parse(rest);
  read.outcome = parsed.outcome;
  read.output = std::move(parsed.output);
  read.message = std::move(parsed.message);
  return read;
}

Status checkSaveRoot(const Settings& settings) {
  if (settings.saveRoot.empty()) return Error(noSaveRootMessage());
  return Status();
}

Status checkInterval(const Settings& settings) {
  // A ticker divides by the interval, and a negative one would tick into the past.
  if (settings.watch && settings.interval <= Duration::zero()) {
    return Error(intervalRefusalMessage(settings.interval));
  }
  return Status();
}
