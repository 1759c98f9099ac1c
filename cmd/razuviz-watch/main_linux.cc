// razuviz-watch [PROGRAM]
// razuviz-watch --status | --version [PROGRAM]
// razuviz-watch --forget [--yes] [PROGRAM]
// razuviz-watch --check-updates | --update
// razuviz-watch --check-options [NAME...]
// razuviz-watch --running PROGRAM SCRIPT
// razuviz-watch --end [--every-user] PROGRAM SCRIPT
//
// The Linux agent. Without an option it starts PROGRAM (default: the razuviz
// installed with it) in watch mode with the player's options, for the systemd
// user unit razuviz.service, passes razuviz's lines on and shows desktop
// notices (watch_linux.h); each unit names its own razuviz in ExecStart. The
// options live in ~/.config/razuviz/options ($XDG_CONFIG_HOME/razuviz/options
// when that is set), read by the rules of options_file.h; a file that breaks
// them ends this program with a message naming the file and the line on
// standard error (the unit's journal) and exit status 2, which the unit does
// not retry.
//
// The other forms are for the player and for install.sh:
//   --status         what razuviz does: doc/manual.md ("Day to day:
//                    razuviz-watch and the unit") says what it shows; exit
//                    status 0 when razuviz runs, 3 when not
//   --version        this program's version and the program it starts
//   --forget         the next start of razuviz sends every run again, asked
//                    first on the terminal (doc/manual.md)
//   --check-updates  one check of the update feed now, and --update, which
//                    installs a newer tarball over this install
//                    (update_command_linux.h)
//   --check-options  reads the options file (a message and exit status 2 when
//                    it cannot be read); for each NAME prints where option
//                    -NAME is set: "NAME FIRST-LINE LAST-LINE alone|shared"
//                    (shared: other options are on those lines too)
//   --running        the process IDs of this user's processes that run
//                    PROGRAM or the agent SCRIPT in watch mode (found by their
//                    files, not their names; processes_linux.h)
//   --end            ends those processes (every user's with --every-user, for
//                    the package's removal) and names each
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "forget_linux.h"
#include "format.h"
#include "options_file_posix.h"
#include "platform.h"
#include "processes_linux.h"
#include "status_linux.h"
#include "stop_signals_posix.h"
#include "update_command_linux.h"
#include "watch_linux.h"

namespace {

int usage() {
  platform::writeStderr(
      "usage: razuviz-watch [path of razuviz]\n"
      "       razuviz-watch --status | --version [path of razuviz]\n"
      "       razuviz-watch --forget [--yes] [path of razuviz]\n"
      "       razuviz-watch --check-updates | --update\n"
      "--forget asks on the terminal first; with no terminal it forgets only with --yes.\n");
  return 2;
}

bool isExecutableFile(const std::string& path) {
  return platform::fileSize(path).ok() && !platform::isDirectory(path) &&
         ::access(path.c_str(), X_OK) == 0;
}

// The razuviz installed with this program: beside it (the unpacked tarball),
// else in the bin folder beside its lib or libexec folder, else /usr/bin's.
std::string defaultProgram() {
  std::string self = ownProgram();
  std::string here = self.substr(0, self.find_last_of('/'));
  if (isExecutableFile(here + "/razuviz")) return here + "/razuviz";
  for (std::string_view folder : {"/lib/razuviz", "/libexec/razuviz"}) {
    if (here.ends_with(folder)) return here.substr(0, here.size() - folder.size()) + "/bin/razuviz";
  }
  return "/usr/bin/razuviz";
}

int checkOptions(const std::vector<std::string>& names) {
  std::string file = optionsFilePath();
  Result<std::vector<OptionWord>> words = readOptionsFile(file);
  if (!words) {
    platform::writeStderr(optionsFileMessage(file, words.error().message()));
    return 2;
  }
  for (const std::string& name : names) {
    for (const OptionPlace& place : optionPlaces(*words, name)) {
      std::printf("%s %d %d %s\n", name.c_str(), place.firstLine, place.lastLine,
                  place.shared ? "shared" : "alone");
    }
  }
  return 0;
}

int listRunning(const InstalledFiles& files) {
  for (pid_t pid : runningProcesses(files)) std::printf("%d\n", static_cast<int>(pid));
  return 0;
}

int end(std::vector<std::string> args) {
  bool every = args.size() > 1 && args[1] == "--every-user";
  if (every) args.erase(args.begin() + 1);
  if (args.size() != 3) return usage();
  endProcesses({args[1], args[2], every});
  return 0;
}

// The program a form names as its last argument, else the default.
std::string programOf(const std::vector<std::string>& args, size_t at) {
  return args.size() > at && !args[at].empty() ? args[at] : defaultProgram();
}

int forgetForm(std::vector<std::string> args) {
  bool yes = args.size() > 1 && args[1] == "--yes";
  if (yes) args.erase(args.begin() + 1);
  if (args.size() > 2 || (args.size() == 2 && args[1].starts_with("-"))) return usage();
  return forget(programOf(args, 1), yes);
}

int otherForm(const std::vector<std::string>& args) {
  const std::string& form = args[0];
  if (form == "--check-options") return checkOptions({args.begin() + 1, args.end()});
  if (form == "--running")
    return args.size() == 3 ? listRunning({args[1], args[2], false}) : usage();
  if (form == "--end") return end(args);
  if (form == "--status" || form == "--version") {
    if (args.size() > 2) return usage();
    std::string program = programOf(args, 1);
    if (form == "--status") return showStatus(program);
    std::printf("razuviz-watch %s, starts %s\n", RAZUVIZ_WATCH_VERSION, program.c_str());
    return 0;
  }
  if (form == "--forget") return forgetForm(args);
  if (form == "--check-updates" || form == "--update") {
    if (args.size() > 1) return usage();
    return form == "--update" ? updateNow() : checkUpdatesNow();
  }
  return usage();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (!args.empty() && args[0].starts_with("-")) return otherForm(args);
  if (args.size() > 1) return usage();
  // From the start: a stop that comes before razuviz does is passed on to it.
  stop_signals::install();
  return runWatch(programOf(args, 0));
}
