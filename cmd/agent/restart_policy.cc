/*
 * Doubles the pause after each failure up to a ceiling, and starts over after a healthy run.
 */
#include "restart_policy.h"

#include <algorithm>

// With the default 5 s the ratios are 60 and 120.
RestartBackoff::RestartBackoff(Duration first)
    : first_(first),
      longest_(first * (kLongest / kFirst)),
      healthyRun_(first * (kHealthyRun / kFirst)),
      pause_(first) {}

Duration RestartBackoff::next(Duration ranFor) {
  if (ranFor >= healthyRun_) pause_ = first_;
  Duration now = pause_;
  pause_ = std::min(pause_ * 2, longest_);
  return now;
}
