/*
 * Feeds each output line to two readers: output_ gathers what the exit is judged by, state_
 * decides which notices to raise. Notices collect in notices_, in the order raised, until
 * takeNotices hands them over.
 */
#include "notice_watch.h"

#include <iterator>
#include <utility>

NoticeWatch::NoticeWatch(bool justInstalled, LocalSeconds now) : state_(justInstalled, kWording) {
  state_.razuvizStarted(now);
}

void NoticeWatch::see(std::string_view line) {
  output_.see(line);
  state_.see(line);
}

void NoticeWatch::tick(LocalSeconds now) { state_.tick(now); }

void NoticeWatch::ended(uint32_t exitStatus) {
  // The notices of the last lines first, then the one of the end.
  keepRaised();
  // Every line must have gone through see() by now, as the verdict draws on output_.
  state_.razuvizEnded(judgeExit(exitStatus, output_), output_.refusal());
  keepRaised();
}

void NoticeWatch::refused(std::string_view refusal) {
  state_.razuvizEnded(ExitVerdict::kConfigurationFault, refusal);
  keepRaised();
}

void NoticeWatch::restarted(LocalSeconds now) {
  // A refusal seen before the restart must not colour how the new run's end is judged; state_
  // carries on.
  output_ = OutputWatch();
  state_.razuvizStarted(now);
}

std::vector<AgentNotice> NoticeWatch::takeNotices() {
  keepRaised();
  return std::exchange(notices_, {});
}

void NoticeWatch::keepRaised() {
  std::vector<AgentNotice> raised = state_.takeNotifications();
  notices_.insert(notices_.end(), std::make_move_iterator(raised.begin()),
                  std::make_move_iterator(raised.end()));
}
