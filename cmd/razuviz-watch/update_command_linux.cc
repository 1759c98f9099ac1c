#include "update_command_linux.h"

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command_posix.h"
#include "format.h"
#include "platform.h"
#include "update_check_linux.h"
#include "update_source_http.h"
#include "update_wording.h"
#include "watch_linux.h"

namespace {

void say(const std::string& line) { std::printf("%s\n", line.c_str()); }

void complain(const std::string& line) {
  std::fflush(stdout);
  platform::writeStderr(line + "\n");
}

// The settings and one check, its outcome kept and its line printed; nullopt
// when the feed was refused or could not be read.
std::optional<CheckOutcome> checkNow(InstallKind kind, std::optional<UpdateSettings>& settings) {
  Result<UpdateSettings> read = readUpdateSettings(platform::getEnv);
  if (!read) {
    complain(checkFailedLine(read.error()));
    return std::nullopt;
  }
  settings = std::move(*read);
  CheckOutcome outcome = checkForUpdate(*settings, kind, nullptr);
  keepOutcome(stateFolder(), outcome);
  if (!outcome.checked) {
    complain(outcome.line);
    return std::nullopt;
  }
  say(outcome.line);
  return outcome;
}

// "update: razuviz <version> was not installed: <why>; ...", and status 1.
int notInstalled(const std::string& version, const std::string& why) {
  complain(format("update: razuviz %s was not installed: %s; the installed razuviz is as it was",
                  version, why));
  return 1;
}

// The one folder the tarball holds (razuviz-<version>-linux-x86_64), which
// holds install.sh; empty when it is not so.
std::string unpackedFolder(const std::string& under) {
  DIR* folder = ::opendir(under.c_str());
  if (!folder) return {};
  std::vector<std::string> names;
  while (dirent* entry = ::readdir(folder)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(folder);
  if (names.size() != 1) return {};
  std::string found = under + "/" + names[0];
  struct stat about {};
  std::string script = found + "/install.sh";
  if (::lstat(script.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) return {};
  return found;
}

// A fresh folder under `updates` for the tarball's files; empty when none can be made.
std::string freshFolder(const std::string& updates) {
  std::string pattern = updates + "/unpacked-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  return ::mkdtemp(path.data()) ? std::string(path.data()) : std::string();
}

struct Download {
  std::string version;
  std::string tarball;  // the verified file
  std::string updates;  // the folder it lies in
};

// Unpacks the verified tarball and runs its install.sh: 0, or 1 with its line.
int install(const Download& download) {
  std::string folder = freshFolder(download.updates);
  if (folder.empty()) return notInstalled(download.version, "no folder to unpack it in");
  say(format("update: unpacking %s into %s", download.tarball, folder));
  CommandOutput tar =
      runCommand({"tar", "-xzf", download.tarball, "-C", folder, "--no-same-owner"}, true);
  std::string unpacked = tar.status == 0 ? unpackedFolder(folder) : "";
  int status = 1;
  if (tar.status != 0) {
    std::string why = tar.output.substr(0, tar.output.find('\n'));
    status =
        notInstalled(download.version, format("tar -x ended with status %d: %s", tar.status, why));
  } else if (unpacked.empty()) {
    status = notInstalled(download.version, "the tarball holds no folder with install.sh");
  } else {
    say(format("update: running %s/install.sh", unpacked));
    // By sh, as the manual runs it: a state folder on a noexec mount serves too.
    int ran = runInTheOpen({"sh", unpacked + "/install.sh"});
    status = ran == 0 ? 0
                      : notInstalled(download.version,
                                     format("its install.sh ended with status %d", ran));
  }
  runCommand({"rm", "-rf", "--", folder});
  return status;
}

// Downloads the offer into the state folder's updates/ and installs it.
int downloadAndInstall(const UpdateSettings& settings, const UpdateOffer& offer) {
  std::string stateDir = stateFolder();
  if (stateDir.empty()) {
    return notInstalled(offer.version, "RAZUVIZ_STATE_DIR is empty: no folder to download it to");
  }
  std::string updates = stateDir + "/updates";
  if (Status made = platform::makePrivateDir(updates); !made) {
    return notInstalled(offer.version, made.error().message());
  }
  Download download{offer.version, updates + "/razuviz-update.tar.gz", updates};
  say(format("update: downloading %s to %s", offer.download.url, download.tarball));
  HTTPClient client(platform::getEnv, updateLimits(settings));
  HTTPUpdateSource source(client);
  if (Status got = downloadVerified(source, offer.download, download.tarball); !got) {
    complain(failureLine(got.error()));
    return 1;
  }
  say(format("update: %s has the announced size and SHA-256", download.tarball));
  int status = install(download);
  // The verified download has served; a later --update downloads again.
  (void)platform::removeFile(download.tarball);
  return status;
}

}  // namespace

int checkUpdatesNow() {
  InstallKind kind = ownInstallKind();
  std::optional<UpdateSettings> settings;
  std::optional<CheckOutcome> outcome = checkNow(kind, settings);
  if (!outcome) return 1;
  if (outcome->offer) say(availableBody(kind));
  return 0;
}

int updateNow() {
  if (ownInstallKind() == InstallKind::deb) {
    complain(
        "razuviz-watch --update: this razuviz came with its package, which your package "
        "manager installs and updates");
    return 2;
  }
  std::optional<UpdateSettings> settings;
  std::optional<CheckOutcome> outcome = checkNow(InstallKind::tarball, settings);
  if (!outcome) return 1;
  if (!outcome->offer) return 0;
  return downloadAndInstall(*settings, *outcome->offer);
}
