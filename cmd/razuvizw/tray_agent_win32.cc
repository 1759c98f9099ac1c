#include "tray_agent_win32.h"

#include <shellapi.h>

#include <atomic>
#include <thread>

#include "autostart_win32.h"
#include "command_line.h"
#include "format.h"
#include "platform.h"
#include "platform_win32.h"
#include "report_win32.h"
#include "settings.h"
#include "supervisor_win32.h"
#include "tray_icon_win32.h"

namespace {

bool opened(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; }

void openLog(const std::wstring& path) {
  if (opened(ShellExecuteW(nullptr, L"open", path.c_str(), nullptr, nullptr, SW_SHOWNORMAL))) {
    return;
  }
  // No program is associated with .log files; Notepad is on every Windows.
  std::wstring quoted = quoteArgument(path);
  if (opened(ShellExecuteW(nullptr, L"open", L"notepad.exe", quoted.c_str(), nullptr,
                           SW_SHOWNORMAL))) {
    return;
  }
  reportToPlayer(format("razuviz could not open its log, %s", platform::toUTF8(path)), true);
}

// The save root razuviz.exe uses with these options: its own, or its default.
std::string saveRootOf(const std::vector<std::wstring>& args) {
  std::vector<std::string> line{platform::toUTF8(razuvizPath())};
  for (const std::wstring& arg : args) line.push_back(platform::toUTF8(arg));
  return readCommandLine(line).settings.saveRoot;
}

void openSaveFolder(const std::vector<std::wstring>& args) {
  std::string root = saveRootOf(args);
  if (!platform::isDirectory(root)) {
    reportToPlayer(format("The save folder %s does not exist yet: the game makes it when it "
                          "saves a run.",
                          root),
                   false);
    return;
  }
  if (!opened(ShellExecuteW(nullptr, L"open", platform::toWide(root).c_str(), nullptr, nullptr,
                            SW_SHOWNORMAL))) {
    reportToPlayer(format("razuviz could not open the save folder %s", root), true);
  }
}

void toggleStartAtLogOn(AgentLog& log, const std::vector<std::wstring>& options) {
  bool registered = registration().has_value();
  std::wstring self = platform::modulePath();
  Status done =
      registered ? unregisterAutostart() : registerAutostart(joinCommandLine(self, options));
  if (!done) {
    reportToPlayer(done.error().message(), true);
    return;
  }
  log.event(registered ? std::string(kUnregisteredLine) : registeredLine(self, options));
}

TrayActions actionsFor(AgentLog& log, SupervisorControl& control, HANDLE stopEvent,
                       const std::vector<std::wstring>& options,
                       const std::vector<std::wstring>& args) {
  TrayActions actions;
  actions.uploadNow = [&control] { control.uploadNow(); };
  actions.pause = [&control] { control.pause(); };
  actions.resume = [&control] { control.resume(); };
  actions.openLog = [&log] { openLog(log.path()); };
  actions.openSaveFolder = [args] { openSaveFolder(args); };
  actions.startsAtLogOn = [] { return registration().has_value(); };
  actions.toggleStartAtLogOn = [&log, options] { toggleStartAtLogOn(log, options); };
  actions.quit = [&log, stopEvent] {
    log.event("agent: quit from the notification-area menu");
    SetEvent(stopEvent);
  };
  return actions;
}

}  // namespace

int runWithIcon(AgentLog& log, HANDLE stopEvent, const std::vector<std::wstring>& options,
                const std::vector<std::wstring>& args, bool justInstalled) {
  SupervisorControl control;
  std::unique_ptr<TrayIcon> tray =
      TrayIcon::create(log, justInstalled, actionsFor(log, control, stopEvent, options, args));
  if (!tray) return superviseRazuviz(log, stopEvent, args);
  int status = 0;
  std::atomic<bool> supervising = true;
  std::thread supervisor([&] {
    status = superviseRazuviz(log, stopEvent, args, &control, tray.get());
    supervising = false;
    tray->closeSoon();
  });
  tray->runMessages();
  // The window can also end with the session, before the supervisor.
  if (supervising) SetEvent(stopEvent);
  supervisor.join();
  return status;
}
