// One agent per user session. The running agent owns a named mutex for its
// whole life and waits on a named event: another start finds the mutex and
// leaves, and -install / -uninstall / -stop set the event to stop it. It also
// names its own razuvizw.exe in a small named memory section, so that -running,
// -stop and the setup can say which agent runs, from whatever folder. All the
// names are in the session's own namespace (Local\), so other users' agents
// are apart.
#pragma once

#include <optional>
#include <string>

#include "platform_win32.h"

constexpr const wchar_t* kAgentMutexName = L"Local\\razuviz-agent";
constexpr const wchar_t* kAgentStopEventName = L"Local\\razuviz-agent-stop";
constexpr const wchar_t* kAgentPathSectionName = L"Local\\razuviz-agent-path";

// What the running agent holds.
struct AgentInstance {
  platform::UniqueHandle mutex;
  platform::UniqueHandle stopEvent;  // set by another process: stop
  platform::UniqueHandle pathSection;
};

// The instance, or nullopt when another agent already runs in this session.
std::optional<AgentInstance> claimAgentInstance();

bool isAgentRunning();

// The razuvizw.exe of the agent that runs in this session; nullopt when none
// runs, and an empty path for one that did not say where it runs from.
std::optional<std::wstring> runningAgentPath();

// Asks a running agent to stop and waits up to `timeoutMs` for it to be gone.
// True when no agent runs any more (or none ran).
bool stopRunningAgent(DWORD timeoutMs);
