#include "commands_win32.h"

#include <vector>

#include "agent_instance_win32.h"
#include "autostart_win32.h"
#include "command_line.h"
#include "format.h"
#include "report_win32.h"
#include "supervisor_win32.h"

namespace {

// Long enough for razuviz.exe to end and the agent to write its last line.
constexpr DWORD kStopTimeoutMs = 20'000;

Status startDetached(const std::wstring& program, const std::wstring& commandLine) {
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                      &info)) {
    return Error(lastErrorText("start " + toUTF8(program)));
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return Status();
}

}  // namespace

int runAgent(AgentLog& log, const std::vector<std::wstring>& options) {
  auto instance = claimAgentInstance();
  if (!instance) {
    log.event("agent: another agent is already running in this session; this one exits");
    return 0;
  }
  log.rotate();
  return superviseRazuviz(log, instance->stopEvent.get(), options);
}

int installAgent(AgentLog& log, const std::vector<std::wstring>& options) {
  std::wstring self = modulePath();
  // The agent started now gets the very command line log-on will use.
  std::wstring commandLine = joinCommandLine(self, options);
  if (Status s = registerAutostart(commandLine); !s) {
    reportToPlayer(format("razuviz could not be set to start at log-on: %s", s.error().message()),
                   true);
    return 1;
  }
  log.event(format("agent: registered to start at log-on: %s", toUTF8(commandLine)));
  // A running agent has the old options: it makes way for the new one.
  if (!stopRunningAgent(kStopTimeoutMs)) {
    reportToPlayer(
        "razuviz will start at log-on, but the running agent did not stop; log off "
        "and on again to use the new options",
        true);
    return 1;
  }
  if (Status s = startDetached(self, commandLine); !s) {
    reportToPlayer(format("razuviz will start at log-on, but could not be started now: %s",
                          s.error().message()),
                   true);
    return 1;
  }
  reportToPlayer(format("razuviz now runs in the background and starts at every log-on.\n"
                        "Its log: %s",
                        toUTF8(log.path())),
                 false);
  return 0;
}

int uninstallAgent(AgentLog& log) {
  if (Status s = unregisterAutostart(); !s) {
    reportToPlayer(format("razuviz could not be removed from log-on: %s", s.error().message()),
                   true);
    return 1;
  }
  log.event("agent: no longer starts at log-on");
  if (!stopRunningAgent(kStopTimeoutMs)) {
    reportToPlayer("razuviz no longer starts at log-on, but the running agent did not stop", true);
    return 1;
  }
  reportToPlayer("razuviz no longer starts at log-on and is not running.", false);
  return 0;
}

int showAgentStatus(const AgentLog& log) {
  auto registered = registeredAutostart();
  bool running = isAgentRunning();
  std::string text = registered ? format("Starts at log-on: yes (%s)\n", toUTF8(*registered))
                                : std::string("Starts at log-on: no\n");
  text += format("Running now: %s\nLog: %s", running ? "yes" : "no", toUTF8(log.path()));
  reportToPlayer(text, false);
  return (registered ? 0 : 1) + (running ? 0 : 2);
}
