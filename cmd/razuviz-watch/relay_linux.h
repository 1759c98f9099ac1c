// razuviz-watch's work while razuviz runs: every line razuviz writes goes on
// to our standard error as it came, is read for notices, and the notices go to
// the desktop; the update checks run beside it. A stop requested (stop_signals_posix.h) ends
// razuviz; a save folder that went away may start it again (save_root_follow.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "desktop_linux.h"
#include "duration.h"
#include "env.h"
#include "notice_watch.h"
#include "save_root_follow.h"
#include "update_watch_linux.h"

// How long razuviz may take to end once asked to stop, before it is killed.
inline constexpr Duration kStopGrace = 10 * kSecond;

// The empty file install.sh leaves in the state folder on a new install
// ($RAZUVIZ_STATE_DIR/just-installed); nullopt without a state folder.
std::optional<std::string> justInstalledMarker(const EnvLookup& env);

// The local wall-clock time now, on the scale of razuviz's log lines.
LocalSeconds localNow();

struct RelayPlan {
  std::vector<std::string> command;   // razuviz and its arguments
  std::optional<std::string> marker;  // deleted once the "works" notice was shown
};

// What the relay tells and asks as razuviz runs.
struct RelayParts {
  NoticeWatch& watch;
  Desktop& desktop;
  SaveRootFollow& follow;
  UpdateWatch& updates;  // sees razuviz's lines, and is stepped between them
};

// Starts razuviz and runs until it ends by itself or is stopped on request;
// returns its exit status (128+signal when a signal ended it), or 127 when it
// cannot be started.
int relay(const RelayPlan& plan, const RelayParts& parts);
