#include <windows.h>

#include <algorithm>

#include "platform_win32.h"
#include "stop_signal.h"

namespace {

// The one signal that the console's control handler reaches.
std::atomic<StopSignal*> listening{nullptr};

HANDLE eventOf(intptr_t end) { return reinterpret_cast<HANDLE>(end); }

// Runs on a thread of its own. Once the handler returns from the closing of the console (or a
// log-off or shutdown) Windows ends the process, so it gives the main thread time to close the
// record and log its line first; the main thread's exit ends this wait.
BOOL WINAPI onConsoleControl(DWORD event) {
  // Once the signal is gone razuviz is ending already: a second request changes nothing.
  StopSignal* stop = listening.load();
  if (stop == nullptr) return TRUE;
  stop->request();
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(10'000);
  }
  return TRUE;
}

}  // namespace

StopSignal::StopSignal() {
  // Manual-reset: once set it stays set, for every wait and every look.
  wake_[0] = reinterpret_cast<intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

StopSignal::~StopSignal() {
  StopSignal* self = this;
  listening.compare_exchange_strong(self, nullptr);
  if (wake_[0] != 0) CloseHandle(eventOf(wake_[0]));
}

Status StopSignal::listenToSystem(const std::string& windowsEventName) {
  StopSignal* none = nullptr;
  if (!listening.compare_exchange_strong(none, this)) return Error("stop listen: already taken");
  HANDLE named = CreateEventW(nullptr, TRUE, FALSE, platform::toWide(windowsEventName).c_str());
  if (named == nullptr) return platform::lastSystemError("stop listen " + windowsEventName);
  if (wake_[0] != 0) CloseHandle(eventOf(wake_[0]));
  wake_[0] = reinterpret_cast<intptr_t>(named);
  if (!SetConsoleCtrlHandler(onConsoleControl, TRUE)) {
    return platform::lastSystemError("stop listen");
  }
  return {};
}

void StopSignal::request() {
  requested_.store(true);
  if (wake_[0] != 0) SetEvent(eventOf(wake_[0]));
}

// The named event is set from outside: looking at it costs one call that does not wait.
bool StopSignal::requested() const {
  return requested_.load() ||
         (wake_[0] != 0 && WaitForSingleObject(eventOf(wake_[0]), 0) == WAIT_OBJECT_0);
}

bool StopSignal::waitUntil(Clock::time_point deadline) const {
  using std::chrono::milliseconds;
  constexpr milliseconds kWithoutEvent{100};
  constexpr milliseconds kLongestWait{INFINITE - 1};
  while (!requested()) {
    auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds::zero()) return false;
    if (wake_[0] == 0) {
      Sleep(static_cast<DWORD>(std::min(left, kWithoutEvent).count()));
      continue;
    }
    (void)WaitForSingleObject(eventOf(wake_[0]),
                              static_cast<DWORD>(std::min(left, kLongestWait).count()));
  }
  return true;
}

unsigned long currentProcessID() { return GetCurrentProcessId(); }
