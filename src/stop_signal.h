// A request to stop the program: made by the system (a signal on POSIX systems; on Windows a
// named event or a console control event) or by a test, and waited on where the program would
// otherwise sleep.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "error.h"

class StopSignal {
 public:
  using Clock = std::chrono::steady_clock;

  // A signal that only request() sets, until listenToSystem().
  StopSignal();
  ~StopSignal();
  StopSignal(const StopSignal&) = delete;
  StopSignal& operator=(const StopSignal&) = delete;

  // From now on the system asks too: SIGTERM and SIGINT on POSIX systems; on Windows the
  // manual-reset event `windowsEventName`, made here, and Ctrl+C, Ctrl+Break and the closing
  // of the console. One signal of a process listens ("stop listen: ..." on failure).
  Status listenToSystem(const std::string& windowsEventName);

  // Safe from a signal handler and from any thread.
  void request();
  bool requested() const;

  // Sleeps until `deadline` or a request, whichever comes first; true when stopping.
  bool waitUntil(Clock::time_point deadline) const;

 private:
  std::atomic<bool> requested_{false};
  // The system's part: a self-pipe's two ends on POSIX systems, the event's handle on Windows.
  intptr_t wake_[2] = {-1, -1};
};

// This process's ID, which names its stop event on Windows.
unsigned long currentProcessID();
