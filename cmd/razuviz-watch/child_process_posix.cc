#include "child_process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <utility>

#include "platform.h"
#include "stop_signals_posix.h"

namespace {

// What the child does between fork and exec, where only async-signal-safe
// calls may be made: `argv` is built before the fork.
struct ChildSetup {
  char* const* argv;
  int output;  // the pipe's end the child writes to
  int report;  // close-on-exec: an errno comes through it when the exec fails
  pid_t parent;
};

// The child's status when its parent was gone before it could take hold of it.
constexpr int kParentGone = 128 + SIGTERM;

[[noreturn]] void failStart(int report, int error) {
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// The pipe as the child's standard output and error; dup2 clears close-on-exec
// only on a descriptor it makes, not on one it leaves as it is.
bool makeOutput(int output) {
  for (int target : {STDOUT_FILENO, STDERR_FILENO}) {
    int done = output == target ? ::fcntl(target, F_SETFD, 0) : ::dup2(output, target);
    if (done < 0) return false;
  }
  return true;
}

[[noreturn]] void becomeChild(const ChildSetup& setup) {
  // razuviz starts as a program started directly would: default dispositions
  // for what we handle or ignore, and no signal blocked.
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) ::sigaction(signal, &defaults, nullptr);
  // SIGTERM, not SIGKILL: razuviz asked to stop closes its record of finished
  // runs and leaves an exchange in progress unbooked, so nothing it sent is
  // sent twice by the next razuviz, nor holds the record meanwhile.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) failStart(setup.report, errno);
  // The death signal comes only for a parent that ends from now on.
  if (::getppid() != setup.parent) ::_exit(kParentGone);
  if (!makeOutput(setup.output)) failStart(setup.report, errno);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execvp(setup.argv[0], setup.argv);
  failStart(setup.report, errno);
}

// The child's errno when its exec failed; 0 once it runs the program (the
// report pipe closed on exec).
int startError(int report) {
  int error = 0;
  ssize_t n;
  while ((n = ::read(report, &error, sizeof error)) < 0 && errno == EINTR) {
  }
  return n == sizeof error ? error : 0;
}

struct Pipe {
  int read = -1;
  int write = -1;
};

Result<Pipe> makePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return platform::systemError("pipe", errno);
  return Pipe{ends[0], ends[1]};
}

Result<pid_t> forkChild(const std::vector<std::string>& command, int output) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  Result<Pipe> report = makePipe();
  if (!report) return report.error();
  pid_t parent = ::getpid();
  pid_t pid = ::fork();
  if (pid == 0) becomeChild({argv.data(), output, report->write, parent});
  int forkError = errno;
  ::close(report->write);
  int error = pid < 0 ? forkError : startError(report->read);
  ::close(report->read);
  if (pid < 0) return platform::systemError("fork", error);
  if (error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return platform::systemError("start", command[0], error);
  }
  return pid;
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& command) {
  // A stop that comes while the child starts waits until it can be passed on.
  sigset_t stop = stop_signals::set(), before;
  ::sigprocmask(SIG_BLOCK, &stop, &before);
  // A journal that went away must not end us before the child.
  ::signal(SIGPIPE, SIG_IGN);
  Result<Pipe> output = makePipe();
  Result<pid_t> pid = output ? forkChild(command, output->write) : Result<pid_t>(output.error());
  if (output) ::close(output->write);
  if (pid) {
    stop_signals::setTarget(*pid);
    // One requested before the child was there to take it.
    if (stop_signals::requested()) ::kill(*pid, SIGTERM);
  } else if (output) {
    ::close(output->read);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (!pid) return pid.error();
  return ChildProcess(*pid, output->read);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), output_(std::exchange(other.output_, -1)) {}

ChildProcess::~ChildProcess() {
  if (output_ >= 0) ::close(output_);
}

namespace {

// Waits for the pipe to be readable; 0 when the time passed or a stop came.
// The stop signals are blocked while the request is looked at and let in only
// within the wait, so that one coming just before it cuts it short too.
int waitReadable(int fd, Duration timeout, bool wakeOnStop) {
  Duration bounded = std::clamp<Duration>(timeout, 0, kMinute);
  timespec wait{static_cast<time_t>(bounded / kSecond), static_cast<long>(bounded % kSecond)};
  sigset_t stop = stop_signals::set(), open;
  ::sigprocmask(SIG_BLOCK, &stop, &open);
  pollfd wanted{fd, POLLIN, 0};
  int ready = wakeOnStop && stop_signals::requested() ? 0 : ::ppoll(&wanted, 1, &wait, &open);
  int error = errno;
  ::sigprocmask(SIG_SETMASK, &open, nullptr);
  errno = error;
  return ready;
}

}  // namespace

Result<ChildProcess::Output> ChildProcess::read(Duration timeout, bool wakeOnStop) {
  if (output_ < 0) return Output{"", true};
  int ready = waitReadable(output_, timeout, wakeOnStop);
  if (ready < 0 && errno != EINTR) return platform::systemError("poll", errno);
  if (ready <= 0) return Output{};  // the time passed, or a signal came
  char buffer[65536];
  ssize_t n = ::read(output_, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return Output{};
  if (n < 0) {
    // Nothing more can be read: the child must not block on a full pipe meanwhile.
    int error = errno;
    ::close(std::exchange(output_, -1));
    return platform::systemError("read", error);
  }
  if (n == 0) {
    ::close(std::exchange(output_, -1));
    return Output{"", true};
  }
  return Output{std::string(buffer, static_cast<size_t>(n)), false};
}

void ChildProcess::signal(int signal) { ::kill(pid_, signal); }

int ChildProcess::wait() {
  // Waited for without being reaped first: until it is, its process ID is
  // not reused, and a stop signal coming meanwhile reaches no other process.
  siginfo_t ended{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) return 128 + SIGKILL;  // not our child any more (cannot happen)
  }
  sigset_t stop = stop_signals::set(), before;
  ::sigprocmask(SIG_BLOCK, &stop, &before);
  stop_signals::setTarget(0);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
