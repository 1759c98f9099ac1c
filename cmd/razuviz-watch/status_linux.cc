/*
 * Prints on standard output what razuviz is doing, and returns whether it runs as the exit status.
 * showStatus fills one StatusView step by step and hands it to the show functions, so the order of
 * its calls counts: processes and unit first, then the options, then razuviz's lines, then the
 * save folder, which draws on all of them. An options file that cannot be read leaves `words`
 * unset, and the fields that rest on it say so instead of ending the report.
 */
#include "status_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <vector>

#include "command_posix.h"
#include "format.h"
#include "handoff.h"
#include "lines_source_linux.h"
#include "options_file_posix.h"
#include "output_lines.h"
#include "platform.h"
#include "processes_linux.h"
#include "status_lines.h"
#include "update_check_linux.h"
#include "user_unit_linux.h"
#include "versions.h"
#include "watch_linux.h"

namespace {

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// printf '%-12s %s\n' NAME: VALUE.
void sayField(const std::string& name, const std::string& value) {
  // The colon counts towards the 12 columns: "program:" has 8 characters and gets 4 spaces, while
  // "save folder:" fills all 12. A longer label is kept whole and pushes its value right.
  std::string label = name + ":";
  if (label.size() < 12) label.append(12 - label.size(), ' ');
  print(label + " " + value + "\n");
}

struct StatusView {
  explicit StatusView(const std::string& of) : program(of), defaults(of) {}

  std::string program;
  ProgramDefaults defaults;
  // The first one stands for razuviz wherever a single start time is needed.
  std::vector<pid_t> pids;
  bool manager = false;
  bool active = false;
  std::optional<std::vector<OptionWord>> words;  // nullopt: the options file cannot be read
  std::string lines;                             // razuviz's lines, as far as read
};

void showRunning(const StatusView& view) {
  // An active unit goes before the process list, which is shown only for a razuviz running outside
  // the unit.
  if (view.active) {
    // The output's closing newline is trimmed, since sayField adds its own; an empty answer is
    // shown as "?".
    std::string since = runCommand({"systemctl", "--user", "show", "-p", "ActiveEnterTimestamp",
                                    "--value", "razuviz.service"})
                            .output;
    while (!since.empty() && since.back() == '\n') since.pop_back();
    sayField("razuviz", format("running since %s (the user unit razuviz.service)",
                               since.empty() ? "?" : since));
  } else if (!view.pids.empty()) {
    std::string list;
    for (pid_t pid : view.pids) {
      if (!list.empty()) list += ' ';
      list += std::to_string(pid);
    }
    sayField("razuviz", format("running since %s (process %s)",
                               processStart(view.pids.front()).value_or(""), list));
  } else {
    sayField("razuviz", "not running");
  }
}

// While razuviz runs, only its own line counts, as the options may have changed since its start.
// When it does not, the -save-root option goes first, then its last line, then the default.
void showSaveFolder(StatusView& view) {
  std::optional<std::string> watched = lastLine(view.lines, isWatchingMessage);
  std::string root = watched ? watchedRoot(*watched).value_or("") : "";
  std::string at = watched ? lineTime(*watched) : "";
  std::optional<std::string> given =
      view.words ? optionValue(*view.words, "save-root") : std::nullopt;
  if (!view.pids.empty()) {
    std::string started = processStart(view.pids.front()).value_or("0");
    // An older line belongs to an earlier run: after a start at 2027-01-03 08:00:00, a line of
    // 2027/01/03 07:59:58 is passed over, one of 08:00:00 counts. An unknown start reads as 0,
    // which accepts the line.
    if (watched && timeNumber(at) >= timeNumber(started)) {
      sayField("save folder", format("%s (razuviz's line of %s)", root, at));
    } else {
      sayField("save folder", "not known yet: razuviz names it after its first pass");
    }
  } else if (!view.words) {
    sayField("save folder", "not known: the options file cannot be read");
  } else if (given && !given->empty()) {
    sayField("save folder", *given + " (-save-root in the options)");
  } else if (watched) {
    sayField("save folder",
             format("%s when razuviz last ran (its line of %s); it looks for it again at every "
                    "start, now it finds %s",
                    root, at, view.defaults.of("save-root")));
  } else {
    sayField("save folder", view.defaults.of("save-root") +
                                " (found now; razuviz looks for it again at every start)");
  }
}

// Needs view.words to be set, as it is read here without a test; showStatus calls this only on
// that branch.
std::string valueOr(StatusView& view, const std::string& name) {
  std::optional<std::string> value = optionValue(*view.words, name);
  return value ? *value : view.defaults.of(name);
}

void showOptions(StatusView& view) {
  std::string file = optionsFilePath();
  Result<std::vector<OptionWord>> words = readOptionsFile(file);
  if (!words) {
    sayField("options", format("cannot read %s: %s", file, words.error().message()));
    return;
  }
  // Set only after a good read; the early return above leaves it nullopt, which showSaveFolder and
  // showStatus test.
  view.words = std::move(*words);
  sayField("options", optionsFileAbsent(file) ? file + " (none there: razuviz's defaults)" : file);
}

// What the last check of the update feed found; nothing before any.
void showUpdate(const std::string& stateDir) {
  if (stateDir.empty()) return;
  UpdateRecord record = readUpdateRecordFile(stateDir);
  // Compared afresh, because the record may predate an install: with "newer yes" for 0.2.0 and
  // 0.2.0 now running, nothing newer is left. Versions that cannot be compared count as not newer.
  std::optional<int> newer = compareVersions(record.version, runningVersion());
  std::string value = updateStatusValue(record, newer && *newer > 0, ownInstallKind());
  if (!value.empty()) sayField("update", value);
}

}  // namespace

int showStatus(const std::string& program) {
  StatusView view(program);
  view.manager = userManager();
  view.pids = runningProcesses({program, ownProgram(), false});
  std::string stateDir = stateFolder();
  view.active = unitActive(view.manager);
  showRunning(view);
  sayField("program", program);
  showOptions(view);
  LinesSource source = findLines(view.pids, stateDir);
  view.lines = readLines(source);
  showSaveFolder(view);
  if (!view.words) {
    sayField("endpoint", "not known: the options file cannot be read");
    sayField("interval", "not known: the options file cannot be read");
  } else {
    sayField("endpoint", shownEndpoint(valueOr(view, "endpoint")));
    sayField("interval", valueOr(view, "interval"));
  }
  sayField("lines", source.shown);
  sayField("last result", lastLine(view.lines, isResultMessage).value_or("none yet"));
  showUpdate(stateDir);
  // A process outside the unit counts as running too.
  return view.active || !view.pids.empty() ? 0 : 3;
}
