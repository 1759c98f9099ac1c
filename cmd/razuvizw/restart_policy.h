// What the agent does when razuviz.exe ends on its own: a configuration fault
// (the command line or the save folder) will not mend itself, so the agent
// stops and says why; anything else (a crash, a kill, an exit it does not
// know) is retried after a pause that grows while the failures go on.
#pragma once

#include <cstdint>

#include "duration.h"

// razuviz's exit statuses 1 (no save folder known) and 2 (a command line it
// cannot accept).
bool isConfigurationFault(uint32_t exitStatus);

class RestartBackoff {
 public:
  static constexpr Duration kFirst = 5 * kSecond;
  static constexpr Duration kLongest = 10 * kMinute;
  // A child that ran this long was healthy: its failure starts the pauses over.
  static constexpr Duration kHealthyRun = 10 * kMinute;

  // The pause before the next start, after a child that ran for `ranFor`.
  Duration next(Duration ranFor);

 private:
  Duration pause_ = kFirst;
};
