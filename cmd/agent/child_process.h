// The razuviz an agent runs: started with its standard output and error on one
// pipe the agent reads, the agent's environment with a few variables of its
// own, and never left running without its agent, however the agent ends. On
// Linux the kernel sends it SIGTERM, its request to stop, should the agent end
// in any way (SIGKILL included); on Windows it runs, without a window, inside a
// job object that ends it when the agent's last handle to the job closes.
// Asked to stop, it stops as razuviz does when asked (SIGTERM; on Windows its
// event stopEventName(its process ID), set); it is ended only when it does
// not within a grace. One back end per system: child_process_posix.cc,
// child_process_win32.cc.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "duration.h"
#include "error.h"

#ifdef _WIN32
#include <memory>

#include "platform_win32.h"
#else
#include <sys/types.h>
#endif

// A variable set in the child's environment over the agent's own: name, value.
using ChildVariable = std::pair<std::string, std::string>;

// How long a child asked to stop has before it is ended.
inline constexpr Duration kChildStopGrace = 10 * kSecond;

class ChildProcess {
 public:
  // Starts `command` (the program, then its arguments) with this process's
  // environment and `variables` set over it; fails with "start <program>:
  // <system message>". On POSIX systems the program is looked up in PATH when
  // it holds no "/", and a stop requested of this process already
  // (stop_signals_posix.h) is passed on to the child at once; so is every
  // later one, until it has ended. On Windows the program is a path.
  static Result<ChildProcess> start(const std::vector<std::string>& command,
                                    const std::vector<ChildVariable>& variables = {});

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  struct Output {
    std::string bytes;   // empty when nothing came in time
    bool ended = false;  // the child's output is closed: it ended, or closed both
  };
  // What the child writes within `timeout` (a minute at most). With
  // `wakeOnStop`, nothing as soon as a stop of this process is requested, or
  // at once when one was already (POSIX: stop_signals_posix.h; on Windows the
  // agent's stop is its own event, waited on beside endedHandle()). One thread
  // reads; another may meanwhile ask the child to stop, end it and wait.
  Result<Output> read(Duration timeout, bool wakeOnStop = false);

  // Asks the child to stop, as razuviz asks to be.
  void askToStop();
  // Ends it at once (SIGKILL; on Windows the whole job, with status 1).
  void end();
  // Asks it to stop, waits up to `grace` for it to end, and ends it when it
  // has not; whether it ended by itself in time. Its output is not read
  // meanwhile: a caller that wants it reads on another thread, or asks, reads
  // and ends itself.
  bool stop(Duration grace = kChildStopGrace);

  // Waits for the child to end: its exit status; on POSIX systems 128+signal
  // when a signal ended it, on Windows an NTSTATUS code after a crash.
  uint32_t wait();

  // The child's process ID.
  int64_t id() const;

#ifdef _WIN32
  // Signalled once the child has ended: for a wait beside other handles.
  HANDLE endedHandle() const { return process_.get(); }
#endif

 private:
#ifdef _WIN32
  struct Pipe;  // the pipe's read end and the read in flight on it, at a fixed address

  ChildProcess(platform::UniqueHandle job, platform::UniqueHandle process,
               std::unique_ptr<Pipe> output, DWORD id);

  platform::UniqueHandle job_;
  platform::UniqueHandle process_;
  std::unique_ptr<Pipe> output_;
  DWORD id_;
#else
  ChildProcess(pid_t pid, int output) : pid_(pid), output_(output) {}

  // Whether the child ended within `timeout`, without reaping it.
  bool endsWithin(Duration timeout) const;

  pid_t pid_;
  int output_;  // the pipe's end we read; -1 once closed
#endif
};
