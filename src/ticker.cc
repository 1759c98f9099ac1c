#include "ticker.h"

#include <algorithm>

Ticker::Ticker(Duration interval, Clock::time_point start)
    : interval_(std::chrono::duration_cast<Clock::duration>(interval)),
      start_(start),
      next_(start + interval_) {}

Ticker::Clock::time_point Ticker::nextAfter(Clock::time_point now) const {
  if (now < start_) return start_ + interval_;
  auto elapsedTicks = (now - start_) / interval_;
  return start_ + (elapsedTicks + 1) * interval_;
}

bool Ticker::wait(const StopSignal& stop) {
  // Sleeping, not polling: the process uses no CPU between passes.
  if (stop.waitUntil(next_)) return false;
  next_ = nextAfter(std::max(Clock::now(), next_));
  return true;
}
