// The program razuviz-notices runs (razuviz -watch): started with its standard
// output and error on one pipe that this process reads, and ended with it:
// SIGTERM and SIGINT sent to razuviz-notices go on to the child.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "duration.h"
#include "error.h"

class ChildProcess {
 public:
  // Starts `command` (its first word looked up in PATH when it holds no
  // "/"); fails with "start <program>: <system message>".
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
  // What the child writes within `timeout`.
  Result<Output> read(Duration timeout);

  // Waits for the child to end: its exit status, or 128+signal when a signal ended it.
  int wait();

 private:
  ChildProcess(pid_t pid, int output) : pid_(pid), output_(output) {}

  pid_t pid_;
  int output_;  // the pipe's end we read; -1 once closed
};
