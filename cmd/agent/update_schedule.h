// When an agent checks the update feed: first a few minutes after it starts,
// at a random point of the hour after, so that players' PCs started together
// do not all ask at once; then daily; after a failure sooner, backing off.
#pragma once

#include <chrono>

// A number in [0, 1] from the system's random source, for the first check;
// 0.5 when the source fails.
double randomStartFraction();

class UpdateSchedule {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // The first check at start + 5 min + random01 * 55 min (random01 in [0, 1]).
  UpdateSchedule(TimePoint start, double random01);

  bool due(TimePoint now) const { return now >= next_; }
  // Next check: now + 24 h after a success; after the n-th failure in a row
  // now + 30 min * 2^(n-1), at most 24 h.
  void checked(TimePoint now, bool succeeded);
  TimePoint next() const { return next_; }

 private:
  TimePoint next_;
  int failures_ = 0;
};
