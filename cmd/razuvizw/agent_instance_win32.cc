#include "agent_instance_win32.h"

std::optional<AgentInstance> claimAgentInstance() {
  AgentInstance instance;
  instance.mutex = platform::UniqueHandle(CreateMutexW(nullptr, TRUE, kAgentMutexName));
  if (!instance.mutex || GetLastError() == ERROR_ALREADY_EXISTS) return std::nullopt;
  // Auto-reset: one SetEvent stops this agent and is used up by it, so a
  // later agent does not find it set.
  instance.stopEvent =
      platform::UniqueHandle(CreateEventW(nullptr, FALSE, FALSE, kAgentStopEventName));
  if (!instance.stopEvent) return std::nullopt;
  return instance;
}

bool isAgentRunning() {
  platform::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, kAgentMutexName));
  return static_cast<bool>(mutex);
}

bool stopRunningAgent(DWORD timeoutMs) {
  platform::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, kAgentMutexName));
  if (!mutex) return true;
  platform::UniqueHandle stop(OpenEventW(EVENT_MODIFY_STATE, FALSE, kAgentStopEventName));
  if (stop) SetEvent(stop.get());
  // The agent holds the mutex until it ends; getting it means it is gone
  // (WAIT_ABANDONED when it ended without releasing it).
  DWORD waited = WaitForSingleObject(mutex.get(), timeoutMs);
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
    ReleaseMutex(mutex.get());
    return true;
  }
  return false;
}
