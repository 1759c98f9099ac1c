// razuvizw.exe, the windowless agent (GUI subsystem: no console of its own;
// a command typed in a Command Prompt answers there, see answerInConsole):
//   razuvizw.exe [razuviz options]            runs razuviz.exe -watch hidden
//   razuvizw.exe -install [razuviz options]   ... and at every log-on
//   razuvizw.exe -uninstall                    no longer, and stops it
//   razuvizw.exe -reinstall                    the registered options, for this razuvizw.exe
//   razuvizw.exe -stop | -running               the session's agent, for the setup
//   razuvizw.exe -status | -version | -h
#include <windows.h>
// After windows.h.
#include <shellapi.h>
#include <shobjidl.h>

#include <string>
#include <vector>

#include "agent_log_win32.h"
#include "commands_win32.h"
#include "report_win32.h"

namespace {

// The setup's Start menu shortcut carries it too: the agent's notifications
// are then razuviz's.
constexpr const wchar_t* kAppUserModelID = L"Brindlemoor.razuviz";

std::vector<std::wstring> commandLineArgs() {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::wstring> args;
  for (int i = 1; argv != nullptr && i < count; ++i) args.emplace_back(argv[i]);
  LocalFree(argv);
  return args;
}

// "-install" or "--install".
bool isMode(const std::wstring& arg, std::wstring_view name) {
  std::wstring_view a(arg);
  if (a.starts_with(L"--")) a.remove_prefix(1);
  return a.starts_with(L"-") && a.substr(1) == name;
}

// The modes that answer and end: typed in a console, they answer there. The
// agent itself, and -reinstall, which becomes it, must outlive the console.
bool answersAndEnds(const std::vector<std::wstring>& args) {
  if (args.empty()) return false;
  for (std::wstring_view mode :
       {L"version", L"h", L"help", L"install", L"uninstall", L"stop", L"status"}) {
    if (isMode(args[0], mode)) return true;
  }
  return false;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/,
                    int /*show*/) {
  SetCurrentProcessExplicitAppUserModelID(kAppUserModelID);
  std::vector<std::wstring> args = commandLineArgs();
  if (answersAndEnds(args)) answerInConsole();
  if (!args.empty() && isMode(args[0], L"running")) return printRunningAgent();
  if (!args.empty() && isMode(args[0], L"version")) return showAgentVersion();
  if (!args.empty() && (isMode(args[0], L"h") || isMode(args[0], L"help"))) {
    return showAgentHelp();
  }
  std::wstring folder = agentLogFolder();
  if (folder.empty()) {
    reportToPlayer("razuviz: no folder for the log (LOCALAPPDATA is not set)", true);
    return 1;
  }
  AgentLog log(folder + L"\\razuviz.log", agentLogLimit());
  if (!args.empty() && isMode(args[0], L"install")) {
    return installAgent(log, std::vector<std::wstring>(args.begin() + 1, args.end()));
  }
  if (!args.empty() && isMode(args[0], L"uninstall")) return uninstallAgent(log);
  if (!args.empty() && isMode(args[0], L"reinstall")) return reinstallAgent(log);
  if (!args.empty() && isMode(args[0], L"stop")) return stopAgent(log);
  if (!args.empty() && isMode(args[0], L"status")) return showAgentStatus(log);
  return runAgent(log, args);
}
