#include "agent_instance_win32.h"

#include <algorithm>

namespace {

// Room for the longest path Windows has, and its terminating zero.
constexpr DWORD kPathChars = 32'768;
constexpr DWORD kSectionBytes = kPathChars * sizeof(wchar_t);

// A section in the paging file, closed (and gone) with the agent.
platform::UniqueHandle publishPath(const std::wstring& path) {
  platform::UniqueHandle section(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                                                    0, kSectionBytes, kAgentPathSectionName));
  if (!section) return section;
  void* view = MapViewOfFile(section.get(), FILE_MAP_WRITE, 0, 0, kSectionBytes);
  if (view == nullptr) return platform::UniqueHandle();
  size_t chars = std::min<size_t>(path.size(), kPathChars - 1);
  auto* text = static_cast<wchar_t*>(view);
  path.copy(text, chars);
  text[chars] = L'\0';
  UnmapViewOfFile(view);
  return section;
}

std::wstring publishedPath() {
  platform::UniqueHandle section(OpenFileMappingW(FILE_MAP_READ, FALSE, kAgentPathSectionName));
  if (!section) return {};
  const void* view = MapViewOfFile(section.get(), FILE_MAP_READ, 0, 0, kSectionBytes);
  if (view == nullptr) return {};
  const auto* text = static_cast<const wchar_t*>(view);
  std::wstring path(text, wcsnlen(text, kPathChars));
  UnmapViewOfFile(view);
  return path;
}

}  // namespace

std::optional<AgentInstance> claimAgentInstance() {
  AgentInstance instance;
  instance.mutex = platform::UniqueHandle(CreateMutexW(nullptr, TRUE, kAgentMutexName));
  if (!instance.mutex || GetLastError() == ERROR_ALREADY_EXISTS) return std::nullopt;
  // Auto-reset: one SetEvent stops this agent and is used up by it, so a
  // later agent does not find it set.
  instance.stopEvent =
      platform::UniqueHandle(CreateEventW(nullptr, FALSE, FALSE, kAgentStopEventName));
  if (!instance.stopEvent) return std::nullopt;
  // Without it the agent still runs; -running then prints an empty line.
  instance.pathSection = publishPath(platform::modulePath());
  return instance;
}

bool isAgentRunning() {
  platform::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, kAgentMutexName));
  return static_cast<bool>(mutex);
}

std::optional<std::wstring> runningAgentPath() {
  if (!isAgentRunning()) return std::nullopt;
  return publishedPath();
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
