/*
 * Finds where razuviz's standard error goes and reads the end of it. A running process is asked
 * directly; the note that noteLinesFile leaves in the state folder counts only when none runs, and
 * the journal is the last resort. readLines takes the source findLines chose.
 */
#include "lines_source_linux.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "command_posix.h"
#include "file_tail_posix.h"
#include "processes_linux.h"

namespace {

constexpr size_t kTailBytes = size_t{1} << 20;

std::string noteFile(const std::string& stateDir) { return stateDir + "/log-file"; }

std::optional<std::string> notedFile(const std::string& stateDir) {
  // The newline noteLinesFile adds is stripped below. An unreadable note gives an empty string,
  // which findLines treats as no file.
  std::string noted = readFileTail(noteFile(stateDir), 4096);
  while (!noted.empty() && noted.back() == '\n') noted.pop_back();
  return noted;
}

}  // namespace

LinesSource findLines(const std::vector<pid_t>& pids, const std::string& stateDir) {
  std::optional<std::string> file;
  for (pid_t pid : pids) {
    // When several processes have such a file, the last one in `pids` wins.
    if (std::optional<std::string> target = standardErrorFile(pid)) file = target;
  }
  struct stat about {};
  // A running process without such a file leads to the journal, even if an old note exists.
  if (pids.empty() && !stateDir.empty() && ::stat(noteFile(stateDir).c_str(), &about) == 0 &&
      S_ISREG(about.st_mode)) {
    file = notedFile(stateDir);
  }
  if (file && !file->empty()) return {file, *file};
  if (onPath("journalctl")) return {std::nullopt, "journalctl --user -u razuviz"};
  return {std::nullopt, "standard error of razuviz (no journal here)"};
}

std::string readLines(const LinesSource& source) {
  if (source.file) return readFileTail(*source.file, kTailBytes);
  if (!onPath("journalctl")) return {};
  return runCommand(
             {"journalctl", "--user", "-u", "razuviz", "-o", "cat", "--no-pager", "-n", "20000"})
      .output;
}

void noteLinesFile(const std::string& stateDir) {
  struct stat about {};
  if (stateDir.empty() || ::stat(stateDir.c_str(), &about) != 0 || !S_ISDIR(about.st_mode)) return;
  std::optional<std::string> target = standardErrorFile(::getpid());
  // A note left by an earlier start would send readers to the wrong file.
  if (!target) {
    ::unlink(noteFile(stateDir).c_str());
    return;
  }
  // 0600 as everything in the folder, whatever the umask.
  int fd = ::open(noteFile(stateDir).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  ::fchmod(fd, 0600);
  std::string line = *target + "\n";
  ssize_t written = ::write(fd, line.data(), line.size());
  (void)written;
  ::close(fd);
}
