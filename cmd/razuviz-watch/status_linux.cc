#include "status_linux.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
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
#include "watch_linux.h"

namespace {

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// printf '%-12s %s\n' NAME: VALUE.
void sayField(const std::string& name, const std::string& value) {
  std::string label = name + ":";
  if (label.size() < 12) label.append(12 - label.size(), ' ');
  print(label + " " + value + "\n");
}

bool userManager() {
  return onPath("systemctl") && runCommand({"systemctl", "--user", "show-environment"}).status == 0;
}

bool unitActive(bool manager) {
  return manager &&
         runCommand({"systemctl", "--user", "is-active", "--quiet", "razuviz.service"}).status == 0;
}

// The default of option -name in `program -h`, its %q quoting undone.
std::string programDefault(const std::string& program, const std::string& name) {
  std::string help = runCommand({program, "-h"}, true).output;
  std::string heading = "  -" + name + " ";
  size_t at = help.find("\n" + heading);
  if (at == help.npos) return {};
  size_t begin = help.find('\n', at + 1);
  if (begin == help.npos) return {};
  std::string line = help.substr(begin + 1, help.find('\n', begin + 1) - begin - 1);
  size_t open = line.rfind("(default ");
  if (open == line.npos || !line.ends_with(")")) return {};
  std::string value = line.substr(open + 9, line.size() - open - 10);
  if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
  std::string unquoted;
  for (size_t i = 1; i + 1 < value.size(); ++i) {
    if (value[i] == '\\' && (value[i + 1] == '"' || value[i + 1] == '\\')) ++i;
    unquoted += value[i];
  }
  return unquoted;
}

std::string hidePassword(const std::string& url) {
  EndpointHandoff split = splitEndpointPassword(url);
  if (split.endpoint == url) return url;  // no password, not even an empty one
  return withEndpointPassword(split.endpoint, "***");
}

struct StatusView {
  std::string program;
  std::vector<pid_t> pids;
  bool manager = false;
  bool active = false;
  std::optional<std::vector<OptionWord>> words;  // nullopt: the options file cannot be read
  std::string lines;                             // razuviz's lines, as far as read
};

void showRunning(const StatusView& view) {
  if (view.active) {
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

void showSaveFolder(const StatusView& view) {
  std::optional<std::string> watched = lastLine(view.lines, isWatchingMessage);
  std::string root = watched ? watchedRoot(*watched).value_or("") : "";
  std::string at = watched ? lineTime(*watched) : "";
  std::optional<std::string> given =
      view.words ? optionValue(*view.words, "save-root") : std::nullopt;
  if (!view.pids.empty()) {
    std::string started = processStart(view.pids.front()).value_or("0");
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
                    root, at, programDefault(view.program, "save-root")));
  } else {
    sayField("save folder", programDefault(view.program, "save-root") +
                                " (found now; razuviz looks for it again at every start)");
  }
}

std::string valueOr(const StatusView& view, const std::string& name) {
  std::optional<std::string> value = optionValue(*view.words, name);
  return value ? *value : programDefault(view.program, name);
}

void showOptions(StatusView& view) {
  std::string file = optionsFilePath();
  Result<std::vector<OptionWord>> words = readOptionsFile(file);
  if (!words) {
    sayField("options", format("cannot read %s: %s", file, words.error().message()));
    return;
  }
  view.words = std::move(*words);
  sayField("options", optionsFileAbsent(file) ? file + " (none there: razuviz's defaults)" : file);
}

}  // namespace

int showStatus(const std::string& program) {
  StatusView view;
  view.program = program;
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
    sayField("endpoint", hidePassword(valueOr(view, "endpoint")));
    sayField("interval", valueOr(view, "interval"));
  }
  sayField("lines", source.shown);
  sayField("last result", lastLine(view.lines, isResultMessage).value_or("none yet"));
  return view.active || !view.pids.empty() ? 0 : 3;
}

namespace {

// The save folder razuviz watches: its own line while it runs, else the
// options' -save-root, else the one it would find now.
std::string watchedFolder(const std::string& program, const std::vector<OptionWord>& words,
                          const std::string& stateDir) {
  std::vector<pid_t> pids = runningProcesses({program, ownProgram(), false});
  std::optional<std::string> watched =
      lastLine(readLines(findLines(pids, stateDir)), isWatchingMessage);
  if (!pids.empty() && watched) return watchedRoot(*watched).value_or("");
  std::optional<std::string> given = optionValue(words, "save-root");
  return given && !given->empty() ? *given : programDefault(program, "save-root");
}

struct RunFiles {
  size_t count = 0;
  int64_t bytes = 0;
};

// The run files razuviz finds under `root`,
// steam/<Steam ID of 17 digits>/profile*/saves/history/*.run, and their size.
RunFiles countRuns(const std::string& root) {
  std::string digits;
  for (int i = 0; i < 17; ++i) digits += "[0-9]";
  std::string pattern = root + "/steam/" + digits + "/profile*/saves/history/*.run";
  glob_t found{};
  RunFiles runs;
  if (::glob(pattern.c_str(), 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      struct stat about {};
      if (::stat(found.gl_pathv[i], &about) != 0 || !S_ISREG(about.st_mode)) continue;
      ++runs.count;
      runs.bytes += about.st_size;
    }
  }
  ::globfree(&found);
  return runs;
}

// The answer comes from the terminal alone; without one only --yes goes on.
std::optional<int> confirmForget(const std::string& question, bool yes) {
  if (yes) return std::nullopt;
  if (!::isatty(0)) {
    platform::writeStderr(
        question +
        "\nrazuviz-watch: no terminal to ask on, so nothing is forgotten: razuviz-watch "
        "--forget --yes forgets without asking\n");
    return 2;
  }
  platform::writeStderr(question + "\nForget? [y/N] ");
  std::string answer;
  char c = 0;
  while (::read(0, &c, 1) == 1 && c != '\n') answer += c;
  for (char& letter : answer)
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (answer == "y" || answer == "yes") return std::nullopt;
  platform::writeStderr("nothing forgotten\n");
  return 1;
}

}  // namespace

int forget(const std::string& program, bool yes) {
  std::string stateDir = stateFolder();
  if (stateDir.empty()) {
    platform::writeStderr("RAZUVIZ_STATE_DIR is empty: razuviz keeps no record to forget\n");
    return 1;
  }
  std::string file = optionsFilePath();
  Result<std::vector<OptionWord>> words = readOptionsFile(file);
  if (!words) {
    platform::writeStderr(optionsFileMessage(file, words.error().message()));
    return 2;
  }
  std::string root = watchedFolder(program, *words, stateDir);
  RunFiles runs = countRuns(root);
  std::optional<std::string> endpoint = optionValue(*words, "endpoint");
  std::string question = format(
      "razuviz forgets which runs it sent to %s: it sends the %d %s under %s (%d bytes) again.",
      hidePassword(endpoint ? *endpoint : programDefault(program, "endpoint")), runs.count,
      runs.count == 1 ? "run file" : "run files", root, runs.bytes);
  if (std::optional<int> refused = confirmForget(question, yes)) return *refused;
  std::string marker = stateDir + "/" + std::string(kForgetMarker);
  if (!platform::makePrivateFile(marker).ok()) return 1;
  if (unitActive(userManager())) {
    if (runCommand({"systemctl", "--user", "restart", "razuviz.service"}).status != 0) return 1;
    print("razuviz restarted: it sends every run again now (" + marker + ")\n");
  } else {
    print("the next start of razuviz sends every run again (" + marker + ")\n");
  }
  return 0;
}
