/*
 * Starts other programs with fork and exec and waits for each to end. runCommand collects what the
 * child writes through a pipe and reads it to the end before waiting, since a child stuck on a
 * full pipe would never exit; runInTheOpen leaves our own streams to it. ProgramDefaults keeps one
 * such output to answer later lookups.
 */
#include "command_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "platform.h"
#include "status_lines.h"

namespace {

// The pointers borrow the words' own storage, so `command` must outlive the result. Callers build
// it before fork, because allocating in the child is not async-signal-safe.
std::vector<char*> argvOf(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// In the child: only async-signal-safe calls until exec.
[[noreturn]] void execWith(char* const* argv, int output, bool withErrors) {
  // dup2's copies lose close-on-exec, so 0, 1 and 2 survive exec while this descriptor and the
  // pipe's ends do not.
  int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  ::dup2(null, 0);
  ::dup2(output, 1);
  ::dup2(withErrors ? output : null, 2);
  ::execvp(argv[0], argv);
  ::_exit(127);
}

std::string readAll(int fd) {
  std::string output;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Beyond the limit bytes are still read, then dropped, so that the child can finish writing.
    if (output.size() < kMaxCommandOutput) output.append(buffer, static_cast<size_t>(n));
  }
  return output;
}

int waitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  // SIGKILL (9) gives 137, as in a shell.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace

CommandOutput runCommand(const std::vector<std::string>& command, bool withErrors) {
  std::vector<char*> argv = argvOf(command);
  int pipe[2];
  if (command.empty() || ::pipe2(pipe, O_CLOEXEC) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) execWith(argv.data(), pipe[1], withErrors);
  ::close(pipe[1]);
  if (pid < 0) {
    ::close(pipe[0]);
    return {};
  }
  CommandOutput result;
  result.output = readAll(pipe[0]);
  ::close(pipe[0]);
  result.status = waitFor(pid);
  return result;
}

int runInTheOpen(const std::vector<std::string>& command) {
  std::vector<char*> argv = argvOf(command);
  if (command.empty()) return 127;
  // Text still buffered here would otherwise appear after the child's output.
  std::fflush(stdout);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  return pid < 0 ? 127 : waitFor(pid);
}

bool onPath(const std::string& name) {
  std::string path = platform::getEnv("PATH").value_or("");
  // With `<=` an empty last entry counts too: "/bin:" gives "/bin", then at begin 5 an empty
  // folder, which means the current one.
  for (size_t begin = 0; begin <= path.size();) {
    size_t end = path.find(':', begin);
    if (end == path.npos) end = path.size();
    std::string folder = path.substr(begin, end - begin);
    std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    struct stat about {};
    if (::stat(candidate.c_str(), &about) == 0 && S_ISREG(about.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    begin = end + 1;
  }
  return false;
}

std::string ProgramDefaults::of(const std::string& name) {
  // An empty listing is kept as well, so a failed run is not repeated.
  if (!usage_) usage_ = runCommand({program_, "-h"}, true).output;
  return usageDefault(*usage_, name);
}
