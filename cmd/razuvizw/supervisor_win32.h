// The agent's main loop: razuviz.exe with the player's options, hidden, its
// output into the log, started again when it ends on its own (see
// restart_policy.h), until the stop event is set.
#pragma once

#include <string>
#include <vector>

#include "agent_log_win32.h"
#include "wide_win32.h"

// The razuviz.exe the agent runs: the one beside razuvizw.exe.
std::wstring razuvizPath();

// `args` follow razuviz.exe's path (-watch and the player's options). The
// agent's exit status: 0 when stopped or when razuviz.exe ended by itself,
// razuviz's status when it refused its options, 1 when it cannot be started.
int superviseRazuviz(AgentLog& log, HANDLE stopEvent, const std::vector<std::wstring>& args);
