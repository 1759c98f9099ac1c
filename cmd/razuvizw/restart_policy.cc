#include "restart_policy.h"

bool isConfigurationFault(uint32_t exitStatus) { return exitStatus == 1 || exitStatus == 2; }

Duration RestartBackoff::next(Duration ranFor) {
  if (ranFor >= kHealthyRun) pause_ = kFirst;
  Duration now = pause_;
  pause_ = pause_ >= kLongest / 2 ? kLongest : pause_ * 2;
  return now;
}
