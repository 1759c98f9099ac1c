// razuvizw.exe's modes. Each returns the exit status.
#pragma once

#include <string>
#include <vector>

#include "agent_log_win32.h"

// The agent itself: one per session, supervising razuviz.exe -watch. Without
// options it takes the registered ones; with none registered (a double-click
// on razuvizw.exe) it asks the player for them in a dialog, then installs it
// or runs it for this session.
int runAgent(AgentLog& log, const std::vector<std::wstring>& options);

// Checks the options as razuviz.exe would, then registers start at log-on
// with them and (re)starts the agent now. Options razuviz would refuse, or a
// razuviz.exe missing beside the agent, register nothing.
int installAgent(AgentLog& log, const std::vector<std::wstring>& options);

// Registers the start at log-on again with the options registered now, for
// this razuvizw.exe (after an upgrade, or one that replaces another folder's),
// then runs as a plain start does; with nothing registered, as a plain start.
int reinstallAgent(AgentLog& log);

// Stops the session's agent, whatever folder it runs from, and keeps its
// start at log-on: 0 when one was stopped, 1 when none ran, 2 when it did
// not stop in time.
int stopAgent(AgentLog& log);

// Prints the path of the session's running razuvizw.exe: 0, or 1 (and
// nothing printed) when none runs. No dialog ever.
int printRunningAgent();

// Removes the registration and stops a running agent.
int uninstallAgent(AgentLog& log);

// Whether it is registered and running, and where the log is. Exit status:
// 0 both, +1 when not registered, +2 when not running.
int showAgentStatus(const AgentLog& log);

// The agent's own modes and options, and that everything else goes to razuviz.exe.
int showAgentHelp();
int showAgentVersion();
