// razuvizw.exe's four modes. Each returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "agent_log_win32.h"

// The agent itself: one per session, supervising razuviz.exe -watch.
int runAgent(AgentLog& log, const std::vector<std::wstring>& options);

// Registers start at log-on with these options and (re)starts the agent now.
int installAgent(AgentLog& log, const std::vector<std::wstring>& options);

// Removes the registration and stops a running agent.
int uninstallAgent(AgentLog& log);

// Whether it is registered and running, and where the log is. Exit status:
// 0 both, +1 when not registered, +2 when not running.
int showAgentStatus(const AgentLog& log);
