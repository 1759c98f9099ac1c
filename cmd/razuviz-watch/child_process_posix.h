// The program razuviz-notices runs (razuviz -watch): started with its standard
// output and error on one pipe that this process reads, and never left
// running without us: should razuviz-notices end in any way, SIGKILL
// included, the kernel sends razuviz SIGTERM, its request to stop.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "duration.h"
#include "error.h"

class ChildProcess {
 public:
  // Starts `command` (its first word looked up in PATH when it holds no
  // "/") with this process's environment; fails with "start <program>:
  // <system message>". A stop requested already (stop_signals_posix.h) is
  // passed on to it at once; so is every later one, until it has ended.
  static Result<ChildProcess> start(const std::vector<std::string>& command);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  struct Output {
    std::string bytes;   // empty when nothing came in time
    bool ended = false;  // the child's output is closed: it ended, or closed both
  };
  // What the child writes within `timeout`; with `wakeOnStop`, nothing as
  // soon as a stop is requested (or at once when one was requested already).
  Result<Output> read(Duration timeout, bool wakeOnStop);

  // Sends the child `signal` (SIGTERM asks it to stop, SIGKILL ends it).
  void signal(int signal);

  // Waits for the child to end: its exit status, or 128+signal when a signal ended it.
  int wait();

 private:
  ChildProcess(pid_t pid, int output) : pid_(pid), output_(output) {}

  pid_t pid_;
  int output_;  // the pipe's end we read; -1 once closed
};
