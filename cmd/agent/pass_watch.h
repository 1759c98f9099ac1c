// Whether razuviz is in the middle of a pass, told from its lines, so that an
// update check waits for the pass's end and never competes with an upload.
// razuviz logs no end of a pass: its first pass runs from its start to its
// "watching <root> every <interval>" line; pass k begins at that line's time
// + k * interval, and is taken to run until it has been silent for a while
// after its start or its last line: the agents' pass grace (3 minutes), or
// half the interval if that is shorter, so that a short interval still
// leaves room between passes.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "local_time.h"

class PassWatch {
 public:
  // razuviz started: its first pass runs.
  void started();
  // razuviz ended: no pass runs until it starts again.
  void ended();
  // One line of razuviz's output, as it wrote it.
  void see(std::string_view line);
  bool running(LocalSeconds now) const;

 private:
  bool alive_ = false;
  std::optional<LocalSeconds> watchStart_;  // the time of the "watching" line
  std::chrono::seconds interval_{};
  std::optional<LocalSeconds> lastLine_;  // of a pass after the first
};
