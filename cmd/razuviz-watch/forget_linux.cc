/*
 * Makes razuviz send its runs again by leaving a marker file in the state folder for its next
 * start; no record is deleted here. The options, the save folder and the run files are looked up
 * first, to put real numbers in the question. Only a yes leads on to the marker, and the marker
 * must exist before the unit is restarted, or that start would miss it.
 */
#include "forget_linux.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <limits>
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
#include "run_files.h"
#include "status_lines.h"
#include "user_unit_linux.h"
#include "watch_linux.h"

namespace {

// The save folder razuviz watches: its own line while it runs, else the
// options' -save-root, else the one it would find now.
std::string watchedFolder(const std::string& program, ProgramDefaults& defaults,
                          const std::vector<OptionWord>& words, const std::string& stateDir) {
  std::vector<pid_t> pids = runningProcesses({program, ownProgram(), false});
  std::optional<std::string> watched =
      lastLine(readLines(findLines(pids, stateDir)), isWatchingMessage);
  // With no process running, the last such line may come from a start with other options, so the
  // options decide instead.
  if (!pids.empty() && watched) return watchedRoot(*watched).value_or("");
  std::optional<std::string> given = optionValue(words, "save-root");
  return given && !given->empty() ? *given : defaults.of("save-root");
}

// The answer comes from the terminal alone; without one only --yes goes on.
std::optional<int> confirmForget(const std::string& question, bool yes) {
  // nullopt means go on; a value is the exit status to end with.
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
  // One byte at a time, so nothing after the newline is taken from the terminal. End of input ends
  // the answer too.
  char c = 0;
  while (::read(0, &c, 1) == 1 && c != '\n') answer += c;
  for (char& letter : answer)
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  // "Y" and "YES" arrive here in lower case; anything else, a bare Enter included, counts as no.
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
  // Read before asking, since both the folder and the endpoint in the question may come from these
  // words.
  Result<std::vector<OptionWord>> words = readOptionsFile(file);
  if (!words) {
    platform::writeStderr(optionsFileMessage(file, words.error().message()));
    return 2;
  }
  // One object serves both save-root and endpoint, so `-h` runs at most once, and not at all when
  // neither default is needed.
  ProgramDefaults defaults(program);
  std::string root = watchedFolder(program, defaults, *words, stateDir);
  RunFilesTally runs = tallyRunFiles(root, std::numeric_limits<int64_t>::max());
  std::optional<std::string> endpoint = optionValue(*words, "endpoint");
  std::string question = format(
      "razuviz forgets which runs it sent to %s: it sends the %d %s under %s (%d bytes) again.",
      shownEndpoint(endpoint ? *endpoint : defaults.of("endpoint")), runs.files,
      runs.files == 1 ? "run file" : "run files", root, runs.bytes);
  if (std::optional<int> refused = confirmForget(question, yes)) return *refused;
  std::string marker = stateDir + "/" + std::string(kForgetMarker);
  // Up to here nothing has been changed, so each earlier return leaves razuviz's state as it was.
  if (Status made = platform::makePrivateFile(marker); !made) {
    platform::writeStderr("razuviz-watch: " + made.error().message() + "\n");
    return 1;
  }
  // Without an active unit nothing is restarted: the marker waits for the next start, however that
  // comes about.
  if (unitActive(userManager())) {
    if (runCommand({"systemctl", "--user", "restart", "razuviz.service"}).status != 0) return 1;
    std::printf("razuviz restarted: it sends every run again now (%s)\n", marker.c_str());
  } else {
    std::printf("the next start of razuviz sends every run again (%s)\n", marker.c_str());
  }
  return 0;
}
