// What razuviz-watch tells the desktop: razuviz's lines read as the Windows
// agent's icon reads them (AgentState, OutputWatch), so that a Linux player is
// told the same three things: the options were refused, every pass has failed
// for 30 minutes, the first upload after install worked.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "agent_state.h"
#include "output_watch.h"

class NoticeWatch {
 public:
  // What a player does on Linux about refused options, in place of the agent's
  // "-install again".
  static constexpr std::string_view kFixOptions =
      "Fix it in ~/.config/razuviz/options, then: systemctl --user restart razuviz";
  static constexpr AgentWording kWording{kFixOptions, "razuviz"};

  // `justInstalled`: the first stored runs are worth a notice.
  NoticeWatch(bool justInstalled, LocalSeconds now);

  // One line of razuviz's output, as it wrote it.
  void see(std::string_view line);
  // The clock moves on (between lines, and while razuviz is silent).
  void tick(LocalSeconds now);
  // razuviz ended with this status (128+signal when a signal ended it).
  void ended(uint32_t exitStatus);
  // razuviz was not started: the agent refused its options itself (start_check.h's
  // checkEndpointForAgent), for this reason; told as a refusal of razuviz's is.
  void refused(std::string_view refusal);
  // razuviz was stopped and started again (on another save folder): what it
  // ended with is no news, its new lines are read as a new start's.
  void restarted(LocalSeconds now);

  // The notices raised since the last call.
  std::vector<AgentNotice> takeNotices();

 private:
  // The notices raised so far, after those kept before.
  void keepRaised();

  AgentState state_;
  OutputWatch output_;
  std::vector<AgentNotice> notices_;
};
