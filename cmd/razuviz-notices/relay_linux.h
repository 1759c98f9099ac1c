// razuviz-notices' work while its child runs: every line the child writes
// goes on to our standard error as it came, is read for notices, and the
// notices go to the desktop.
#pragma once

#include <optional>
#include <string>

#include "child_process_posix.h"
#include "desktop_linux.h"
#include "env.h"
#include "notice_watch.h"

// The empty file install.sh leaves in the state folder on a new install
// ($RAZUVIZ_STATE_DIR/just-installed); nullopt without a state folder.
std::optional<std::string> justInstalledMarker(const EnvLookup& env);

// The local wall-clock time now, on the scale of razuviz's log lines.
LocalSeconds localNow();

// Runs until the child's output ends and the child with it; returns its exit
// status. The marker, when given, is deleted once the "works" notice was shown.
int relay(ChildProcess& child, NoticeWatch& watch, Desktop& desktop,
          const std::optional<std::string>& marker);
