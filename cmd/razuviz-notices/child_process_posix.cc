#include "child_process_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

#include "platform.h"

extern char** environ;

namespace {

// The child the signal handler passes SIGTERM and SIGINT on to. A signal
// handler can reach nothing else; one child is started per process.
std::atomic<pid_t> signalTarget{0};
static_assert(std::atomic<pid_t>::is_always_lock_free);

constexpr int kForwarded[] = {SIGTERM, SIGINT};

void forwardSignal(int signal) {
  pid_t child = signalTarget.load();
  if (child > 0) ::kill(child, signal);
}

sigset_t forwardedSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kForwarded) sigaddset(&set, signal);
  return set;
}

// The child starts as a program started directly would: default dispositions
// for what we handle or ignore, and no signal blocked.
Result<pid_t> spawn(const std::vector<std::string>& command, int output) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults = forwardedSet();
  sigemptyset(&none);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return platform::systemError("start", command[0], rc);
  return pid;
}

void installForwarding() {
  struct sigaction action {};
  action.sa_handler = forwardSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kForwarded) ::sigaction(signal, &action, nullptr);
}

}  // namespace

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& command) {
  // A signal that comes while the child starts waits until it can be forwarded.
  sigset_t forwarded = forwardedSet(), before;
  ::sigprocmask(SIG_BLOCK, &forwarded, &before);
  // A journal that went away must not end us before the child.
  ::signal(SIGPIPE, SIG_IGN);
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) {
    int error = errno;
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    return platform::systemError("pipe", error);
  }
  Result<pid_t> pid = spawn(command, pipe[1]);
  ::close(pipe[1]);
  if (pid) {
    signalTarget.store(*pid);
    installForwarding();
  } else {
    ::close(pipe[0]);
  }
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  if (!pid) return pid.error();
  return ChildProcess(*pid, pipe[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_), output_(std::exchange(other.output_, -1)) {}

ChildProcess::~ChildProcess() {
  if (output_ >= 0) ::close(output_);
}

Result<ChildProcess::Output> ChildProcess::read(Duration timeout) {
  if (output_ < 0) return Output{"", true};
  pollfd wanted{output_, POLLIN, 0};
  int timeoutMs = static_cast<int>(std::clamp<Duration>(timeout / kMillisecond, 0, 60'000));
  int ready = ::poll(&wanted, 1, timeoutMs);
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

int ChildProcess::wait() {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    // Not our child any more (cannot happen): no status to hand on.
    if (errno != EINTR) return 128 + SIGKILL;
  }
  signalTarget.store(0);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}
