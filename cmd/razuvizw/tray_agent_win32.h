// The running agent with its notification-area icon: the supervisor on a
// thread of its own, the icon's window on the agent's main thread, and what
// the menu's commands do. Without a desktop to show the icon on, the agent
// runs as it always has, the supervisor on the main thread.
#pragma once

#include <string>
#include <vector>

#include "agent_log_win32.h"

// `options` are the player's (what a Run value would hold); `args` are
// razuviz.exe's (-watch and the options). `justInstalled`: started by -install.
int runWithIcon(AgentLog& log, HANDLE stopEvent, const std::vector<std::wstring>& options,
                const std::vector<std::wstring>& args, bool justInstalled);
