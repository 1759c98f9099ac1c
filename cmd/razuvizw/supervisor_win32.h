// The agent's main loop: razuviz.exe -watch with the player's options,
// hidden, its output into the log, started again when it ends on its own
// (see restart_policy.h), until the stop event is set.
#pragma once

#include <string>
#include <vector>

#include "agent_log_win32.h"
#include "wide_win32.h"

// The agent's exit status: 0 when stopped, the child's status when it ended
// with a configuration fault, 1 when razuviz.exe cannot be started.
int superviseRazuviz(AgentLog& log, HANDLE stopEvent, const std::vector<std::wstring>& options);
