// When the agent starts razuviz again after it ended unexpectedly (see
// output_watch.h for what counts as that): after a pause that grows while the
// failures go on, up to five minutes.
#pragma once

#include "duration.h"

// The pauses before each start again: 5 s, doubling while the failures go on,
// at most 5 minutes; a healthy run or an "Upload now" starts them over.
class RestartBackoff {
 public:
  static constexpr Duration kFirst = 5 * kSecond;
  static constexpr Duration kLongest = 5 * kMinute;
  // A child that ran this long was healthy: its failure starts the pauses over.
  static constexpr Duration kHealthyRun = 10 * kMinute;

  // `first` other than kFirst scales the other two with it (the agent's suite
  // waits through short pauses).
  explicit RestartBackoff(Duration first = kFirst);

  // The pause before the next start, after a child that ran for `ranFor`.
  Duration next(Duration ranFor);
  // The player asked for a pass: a failure after it is the first again.
  void reset() { pause_ = first_; }

 private:
  Duration first_;
  Duration longest_;
  Duration healthyRun_;
  Duration pause_;
};
