// One agent per user session. The running agent owns a named mutex for its
// whole life and waits on a named event: another start finds the mutex and
// leaves, and -install / -uninstall set the event to stop it. Both names are
// in the session's own namespace (Local\), so other users' agents are apart.
#pragma once

#include <optional>

#include "platform_win32.h"

constexpr const wchar_t* kAgentMutexName = L"Local\\razuviz-agent";
constexpr const wchar_t* kAgentStopEventName = L"Local\\razuviz-agent-stop";

// What the running agent holds.
struct AgentInstance {
  platform::UniqueHandle mutex;
  platform::UniqueHandle stopEvent;  // set by another process: stop
};

// The instance, or nullopt when another agent already runs in this session.
std::optional<AgentInstance> claimAgentInstance();

bool isAgentRunning();

// Asks a running agent to stop and waits up to `timeoutMs` for it to be gone.
// True when no agent runs any more (or none ran).
bool stopRunningAgent(DWORD timeoutMs);
