// A fixed-interval timer for watch mode: ticks fall at start + k*interval,
// and ticks missed while the caller was busy collapse into one.
#pragma once

#include <chrono>

#include "duration.h"
#include "stop_signal.h"

class Ticker {
 public:
  using Clock = std::chrono::steady_clock;

  // The first tick comes one interval after `start`; the interval must be positive.
  Ticker(Duration interval, Clock::time_point start);

  // Sleeps until the pending tick (returns at once when one is already due)
  // and consumes it; true then. A request to stop ends the sleep at once and
  // leaves the tick pending: false.
  bool wait(const StopSignal& stop);

  // The tick that follows a tick consumed at `now`: the first one strictly
  // after it, so that at most one tick is ever waiting.
  Clock::time_point nextAfter(Clock::time_point now) const;

  Clock::time_point next() const { return next_; }

 private:
  Clock::duration interval_;
  Clock::time_point start_;
  Clock::time_point next_;
};
