#include "tray_agent_win32.h"

#include <shellapi.h>

#include <atomic>
#include <thread>

#include "autostart_win32.h"
#include "format.h"
#include "handoff.h"
#include "platform.h"
#include "platform_win32.h"
#include "report_win32.h"
#include "run_files.h"
#include "settings.h"
#include "start_place_win32.h"
#include "supervisor_win32.h"
#include "tray_icon_win32.h"
#include "update_agent_win32.h"
#include "update_choice_win32.h"
#include "windows_arguments.h"

namespace {

bool opened(HINSTANCE result) { return reinterpret_cast<INT_PTR>(result) > 32; }

void openLog(AgentLog& log) {
  const std::wstring& path = log.path();
  // Notepad would offer to create an empty file.
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    Status writable = log.writable();
    reportToPlayer(writable ? format("razuviz has written no log yet at %s", platform::toUTF8(path))
                            : format("razuviz has no log to open: %s", writable.error().message()),
                   !writable);
    return;
  }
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

// From a folder Windows empties, nothing is registered; from Downloads, with a warning.
void startAtLogOn(AgentLog& log, const std::vector<std::wstring>& options) {
  StartPlace place = startPlace();
  if (place.cleanedBy == CleanedBy::kTemporaryFolder) {
    log.event("agent: not registered to start at log-on from the temporary folder " +
              platform::toUTF8(agentFolder()));
    reportToPlayer(place.text, true);
    return;
  }
  std::wstring self = platform::modulePath();
  if (Status done = registerAutostart(joinCommandLine(self, options)); !done) {
    reportToPlayer(done.error().message(), true);
    return;
  }
  log.event(registeredLine(self, options));
  if (!place.text.empty()) warnPlayer(place.text);
}

void toggleStartAtLogOn(AgentLog& log, const std::vector<std::wstring>& options) {
  bool registered = registration().has_value();
  if (!registered) return startAtLogOn(log, options);
  // Shown unticked: the tick turns Task Manager's "Disabled" back on.
  if (startupTurnedOff()) {
    if (Status done = clearStartupApproval(); !done) {
      reportToPlayer(done.error().message(), true);
      return;
    }
    log.event("agent: start at log-on turned on again (Task Manager had turned it off)");
    return;
  }
  if (Status done = unregisterAutostart(); !done) {
    reportToPlayer(done.error().message(), true);
    return;
  }
  log.event(kUnregisteredLine);
}

// Enough for any player's saves; the count stops there and says "more than".
constexpr int64_t kMostRunFilesCounted = 100'000;

// Sending every run again is slow and loads the service: the player says yes
// first, knowing how many runs and bytes (No is the default).
bool playerWantsAllAgain(AgentLog& log, const std::string& root) {
  RunFilesTally tally = tallyRunFiles(root, kMostRunFilesCounted);
  std::string question = sendAllAgainQuestion(tally, root);
  if (question.empty()) {
    log.event("agent: send all runs again: no run files under " + root);
    reportToPlayer(sendAllAgainNothingText(root), false);
    return false;
  }
  bool yes = askPlayer(question);
  log.event(format("agent: send all runs again: %s%s runs (%s): %s",
                   tally.stoppedCounting ? "more than " : "", groupedCount(tally.files),
                   shownSize(tally.bytes), yes ? "yes" : "no, nothing sent"));
  return yes;
}

// razuviz.exe forgets its record of finished runs when it starts and finds
// this marker in the record's folder; the restart of "Upload now" follows.
bool sendAllAgain(AgentLog& log, SupervisorControl& control, const std::string& root) {
  if (!playerWantsAllAgain(log, root)) return false;
  std::wstring folder =
      platform::toWide(platform::getEnv(std::string(kStateDirVariable)).value_or(""));
  CreateDirectoryW(folder.c_str(), nullptr);  // already there is fine
  std::wstring marker = folder + L"\\" + platform::toWide(kForgetMarker);
  platform::UniqueHandle file(CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    Error error = platform::lastSystemError("create " + platform::toUTF8(marker));
    log.event(format("agent: send all runs again: %s", error.message()));
    reportToPlayer(format("razuviz cannot send all runs again: %s", error.message()), true);
    return false;
  }
  log.event("agent: send all runs again: razuviz.exe forgets the runs it sent as it starts again");
  control.uploadNow();
  return true;
}

void toggleInstallUpdates(AgentLog& log) {
  bool on = !installsUpdatesAutomatically();
  if (Status kept = setInstallsUpdatesAutomatically(on); !kept) {
    reportToPlayer(kept.error().message(), true);
    return;
  }
  log.event(on ? "agent: updates are installed automatically"
               : "agent: updates are no longer installed automatically, only offered");
}

TrayActions actionsFor(AgentLog& log, SupervisorControl& control, HANDLE stopEvent,
                       const std::vector<std::wstring>& options,
                       const std::vector<std::wstring>& args, UpdateAgent& updates) {
  TrayActions actions;
  actions.uploadNow = [&control] { control.uploadNow(); };
  actions.sendAllAgain = [&log, &control, args] {
    return sendAllAgain(log, control, saveRootOf(args));
  };
  actions.pause = [&control] { control.pause(); };
  actions.resume = [&control] { control.resume(); };
  actions.openLog = [&log] { openLog(log); };
  actions.openSaveFolder = [args] { openSaveFolder(args); };
  actions.startsAtLogOn = [] { return registration().has_value() && !startupTurnedOff(); };
  actions.toggleStartAtLogOn = [&log, options] { toggleStartAtLogOn(log, options); };
  actions.checkForUpdates = [&updates] { updates.checkNow(); };
  actions.installsUpdates = [] { return installsUpdatesAutomatically(); };
  actions.toggleInstallUpdates = [&log] { toggleInstallUpdates(log); };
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
  std::unique_ptr<TrayIcon> tray;
  // Destroyed before the icon, which its thread tells; started once the icon is there.
  UpdateAgent updates(log, {[&tray] { return tray->passRunning(); },
                            [&tray](const AgentNotice& notice) { tray->tell(notice); }});
  tray = TrayIcon::create(log, justInstalled,
                          actionsFor(log, control, stopEvent, options, args, updates));
  if (!tray) return superviseRazuviz(log, stopEvent, args);
  updates.start();
  if (Status writable = log.writable(); !writable) {
    tray->tell({"razuviz cannot write its log",
                format("%s. razuviz uploads all the same.", writable.error().message()), true});
  }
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
