#include "watch_linux.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <vector>

#include "child_command.h"
#include "desktop_linux.h"
#include "handoff.h"
#include "lines_source_linux.h"
#include "notice_watch.h"
#include "options_file_posix.h"
#include "platform.h"
#include "relay_linux.h"
#include "save_root.h"
#include "start_check.h"
#include "status_lines.h"
#include "stop_signals_posix.h"

namespace {

bool isExecutableFile(const std::string& path) {
  struct stat about {};
  return ::stat(path.c_str(), &about) == 0 && S_ISREG(about.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

// mkdir -p with the folders' mode 0700 at the end; razuviz itself says so
// when the folder cannot be made.
void makePrivateFolder(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != path.npos; slash = path.find('/', slash + 1)) {
    ::mkdir(path.substr(0, slash).c_str(), 0755);
  }
  ::mkdir(path.c_str(), 0700);
  ::chmod(path.c_str(), 0700);
}

// just-installed asks for the first upload after install to be told. Once
// razuviz has made one (its "uploaded as" line, newer than the marker), the
// marker has done its work, told or not (no notice service answered then,
// say): a later start does not tell a later upload as the first.
void dropToldInstall(const std::string& stateDir) {
  if (stateDir.empty()) return;
  std::string marker = stateDir + "/" + std::string(kJustInstalledMarker);
  struct stat about {};
  if (::stat(marker.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) return;
  std::optional<std::string> uploaded =
      lastLine(readLines(findLines({}, stateDir)), isUploadedMessage);
  if (!uploaded) return;
  std::tm local = platform::localTime(std::chrono::system_clock::from_time_t(about.st_mtime));
  char marked[32];
  ::strftime(marked, sizeof marked, "%Y%m%d%H%M%S", &local);
  if (timeNumber(lineTime(*uploaded)) >= timeNumber(marked)) ::unlink(marker.c_str());
}

// A marker that names a file that is there: this is the first start after install.
bool isPresent(const std::optional<std::string>& marker) {
  return marker && platform::fileSize(*marker).ok();
}

// razuviz's command line, without passwords; the last endpoint's in our environment.
std::vector<std::string> handOffPassword(std::vector<std::string> command) {
  ArgumentsHandoff handoff = withoutEndpointPasswords(std::move(command));
  // A password our own environment holds is no endpoint's: never passed on.
  std::string variable(kPasswordVariable);
  ::unsetenv(variable.c_str());
  if (!handoff.password.empty()) ::setenv(variable.c_str(), handoff.password.c_str(), 1);
  return std::move(handoff.args);
}

// The agent's own refusal of razuviz's command line (start_check.h): a malformed endpoint,
// which razuviz would take as an exchange that fails at every pass. What razuviz itself
// refuses at its start it refuses in its own words, with its usage listing, which the notices
// read as they read any start of it.
Status agentsOwnRefusal(const std::vector<std::string>& command) {
  StartCheck razuviz = checkStart(command);
  if (razuviz.outcome != StartCheck::Outcome::kRuns) return Status();
  return checkEndpointForAgent(razuviz.settings);
}

// Says so in the journal and on the desktop; razuviz is not started. Exit status 2, which the
// unit does not retry: the options need fixing first.
int refuseToStart(const Error& refusal) {
  platform::writeStderr("razuviz-watch: " + refusal.message() + "\n");
  NoticeWatch watch(false, localNow());
  watch.refused(refusal.message());
  Desktop desktop(platform::getEnv);
  for (const AgentNotice& notice : watch.takeNotices()) desktop.show(notice);
  return kExitUsage;
}

int relayTo(std::vector<std::string> command, const std::string& stateDir) {
  std::optional<std::string> marker = justInstalledMarker(platform::getEnv);
  bool justInstalled = isPresent(marker);
  NoticeWatch watch(justInstalled, localNow());
  Desktop desktop(platform::getEnv);
  SaveRootFollow follow(takesDefaultSaveRoot(command), {defaultSaveRoot, platform::isDirectory});
  UpdateWatch updates(stateDir);
  RelayPlan plan{std::move(command), justInstalled ? marker : std::nullopt};
  return relay(plan, {watch, desktop, follow, updates});
}

}  // namespace

std::string stateFolder() {
  std::string variable(kStateDirVariable);
  std::optional<std::string> dir = platform::getEnv(variable);
  if (!dir) {
    std::optional<std::string> base = platform::getEnv("XDG_STATE_HOME");
    if (!base || base->empty()) base = platform::getEnv("HOME").value_or("") + "/.local/state";
    dir = *base + "/razuviz";
    ::setenv(variable.c_str(), dir->c_str(), 1);
  }
  if (!dir->empty()) makePrivateFolder(*dir);
  return *dir;
}

int runWatch(const std::string& program) {
  std::string optionsFile = optionsFilePath();
  Result<std::vector<OptionWord>> words = readOptionsFile(optionsFile);
  if (!words) {
    platform::writeStderr(optionsFileMessage(optionsFile, words.error().message()));
    return 2;
  }
  if (!isExecutableFile(program)) {
    platform::writeStderr("razuviz: cannot start " + program + ": it is not an executable file\n");
    return 2;
  }
  std::vector<std::string> command{program, "-watch"};
  for (std::string& word : optionTexts(*words)) command.push_back(std::move(word));
  if (Status refusal = agentsOwnRefusal(command); !refusal) return refuseToStart(refusal.error());
  command = handOffPassword(std::move(command));
  std::string stateDir = stateFolder();
  noteLinesFile(stateDir);
  dropToldInstall(stateDir);
  return relayTo(std::move(command), stateDir);
}
