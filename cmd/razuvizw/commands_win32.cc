#include "commands_win32.h"

#include <vector>

#include "agent_instance_win32.h"
#include "autostart_win32.h"
#include "command_line.h"
#include "first_start_win32.h"
#include "format.h"
#include "option_check.h"
#include "platform.h"
#include "platform_win32.h"
#include "report_win32.h"
#include "settings.h"
#include "supervisor_win32.h"
#include "tray_agent_win32.h"

namespace {

// Long enough for razuviz.exe to end and the agent to write its last line.
constexpr DWORD kStopTimeoutMs = 20'000;

// Set by -install for the agent it starts: -install has begun the log, with
// its "registered" line, for that agent to go on with.
constexpr const wchar_t* kContinueLogVariable = L"RAZUVIZ_AGENT_CONTINUE_LOG";

// Shown in a message box too, whose font is proportional: no columns.
constexpr std::string_view kHelp =
    "razuvizw.exe keeps razuviz.exe uploading your Brindlemoor runs in the background, "
    "without a window.\n"
    "\n"
    "razuvizw.exe -install [options]\n"
    "    runs it now and at every log-on, with these options\n"
    "razuvizw.exe -uninstall\n"
    "    stops it, and no longer starts it at log-on\n"
    "razuvizw.exe -status\n"
    "    whether it starts at log-on and runs now, and where the log is\n"
    "razuvizw.exe [options]\n"
    "    runs it now, for this session only\n"
    "razuvizw.exe -version\n"
    "razuvizw.exe -h\n"
    "\n"
    "The options go to razuviz.exe, which runs with -watch; razuviz.exe -h lists them. "
    "For example:\n"
    "    razuvizw.exe -install -nickname Ada -interval 5m";

Status startDetached(const std::wstring& program, const std::wstring& commandLine) {
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                      &info)) {
    return platform::lastSystemError("start " + platform::toUTF8(program));
  }
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return Status();
}

std::vector<std::string> utf8(const std::vector<std::wstring>& args) {
  std::vector<std::string> out;
  out.reserve(args.size());
  for (const std::wstring& arg : args) out.push_back(platform::toUTF8(arg));
  return out;
}

// Why -install does not install, and its exit status; an empty text when razuviz.exe is
// there and would run with these options.
struct InstallRefusal {
  int status = 0;
  std::string text;
};

constexpr std::string_view kNotInstalled =
    "razuviz was not installed, and nothing was changed:\n\n";

// razuviz's usage listing without its first line ("Usage of <path>:") and last line feed.
std::string optionList(std::string_view usage) {
  usage.remove_prefix(usage.find('\n') + 1);
  if (usage.ends_with('\n')) usage.remove_suffix(1);
  return std::string(usage);
}

// `advice` ends the text of options razuviz refuses: what the player does next.
InstallRefusal installRefusal(const std::vector<std::wstring>& options, std::string_view advice) {
  std::wstring program = razuvizPath();
  DWORD attributes = GetFileAttributesW(program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return {1, format("%srazuviz.exe is missing. It was looked for at %s, beside razuvizw.exe: "
                      "keep the two files in one folder.",
                      kNotInstalled, platform::toUTF8(program))};
  }
  OptionCheck check = checkWatchOptions(platform::toUTF8(program), utf8(options));
  switch (check.outcome) {
    case OptionCheck::Outcome::kRuns:
      return {};
    case OptionCheck::Outcome::kHelp:
      return {0, format("-h asks for razuviz.exe's options; razuviz was not installed. The "
                        "options are:\n\n%s",
                        optionList(check.usage))};
    case OptionCheck::Outcome::kRefused:
      break;
  }
  std::string text = format("%s%s", kNotInstalled, check.message);
  if (!check.usage.empty()) {
    text += format("\n\nrazuviz.exe's options are:\n\n%s", optionList(check.usage));
  }
  return {check.exitStatus, format("%s\n\n%s", text, advice)};
}

std::string setUpHint() {
  return format(
      "razuviz is not set up yet. To have it upload your runs in the background from every "
      "log-on, open a Command Prompt in %s and run\n"
      "\n"
      "    razuvizw.exe -install -nickname <your nickname>\n"
      "\n"
      "razuvizw.exe -h says more.",
      platform::toUTF8(agentFolder()));
}

// The agent with these options: one per session, supervising razuviz.exe -watch.
int superviseWith(AgentLog& log, const std::vector<std::wstring>& options) {
  auto instance = claimAgentInstance();
  if (!instance) {
    log.event("agent: another agent is already running in this session; this one exits");
    return 0;
  }
  bool continueLog = !platform::getEnv(platform::toUTF8(kContinueLogVariable)).value_or("").empty();
  SetEnvironmentVariableW(kContinueLogVariable, nullptr);  // not for razuviz.exe
  if (!continueLog) log.rotate();
  std::vector<std::wstring> args{L"-watch"};
  args.insert(args.end(), options.begin(), options.end());
  log.setBanner(format("agent: razuvizw.exe %s runs %s", RAZUVIZ_VERSION,
                       shownCommandLine(razuvizPath(), args)));
  return runWithIcon(log, instance->stopEvent.get(), options, args, continueLog);
}

// The save folder goes in only when the player changed it, so that an
// unchanged one is still found afresh at every start.
std::vector<std::wstring> firstStartOptions(const FirstStartChoice& choice,
                                            const std::wstring& defaultSaveRoot) {
  std::vector<std::wstring> options{L"-nickname", choice.nickname};
  if (choice.saveRoot != defaultSaveRoot) {
    options.insert(options.end(), {L"-save-root", choice.saveRoot});
  }
  return options;
}

// A double-click while nothing is registered: the player sets razuviz up in a
// dialog, which refuses what -install would refuse, while it is still open.
int firstStart(AgentLog& log) {
  // Nobody clicks in the tests: they get the way to set it up in writing.
  if (!dialogsWanted()) {
    reportToPlayer(setUpHint(), false);
    return 0;
  }
  std::wstring defaultSaveRoot =
      platform::toWide(readCommandLine({"razuviz.exe"}).settings.saveRoot);
  auto refusal = [&defaultSaveRoot](const FirstStartChoice& choice) {
    return installRefusal(firstStartOptions(choice, defaultSaveRoot),
                          "Change them and press OK again.")
        .text;
  };
  auto chosen = askFirstStart({L"", defaultSaveRoot, true}, refusal);
  if (!chosen) {
    reportToPlayer(format("%s\n\n%s", chosen.error().message(), setUpHint()), true);
    return 1;
  }
  if (!chosen->has_value()) return 0;  // cancelled: nothing registered, nothing started
  const FirstStartChoice& choice = **chosen;
  std::vector<std::wstring> options = firstStartOptions(choice, defaultSaveRoot);
  return choice.startAtLogOn ? installAgent(log, options) : superviseWith(log, options);
}

}  // namespace

int runAgent(AgentLog& log, const std::vector<std::wstring>& options) {
  if (!options.empty()) return superviseWith(log, options);
  if (auto registered = registration()) return superviseWith(log, registered->options);
  return firstStart(log);
}

int installAgent(AgentLog& log, const std::vector<std::wstring>& options) {
  InstallRefusal refusal = installRefusal(options, "Fix them and run razuvizw.exe -install again.");
  if (!refusal.text.empty()) {
    reportToPlayer(refusal.text, refusal.status != 0);
    return refusal.status;
  }
  std::wstring self = platform::modulePath();
  // The agent started now gets the very command line log-on will use.
  std::wstring commandLine = joinCommandLine(self, options);
  if (Status s = registerAutostart(commandLine); !s) {
    reportToPlayer(s.error().message(), true);
    return 1;
  }
  std::string registered = registeredLine(self, options);
  // A running agent has the old options: it makes way for the new one.
  if (!stopRunningAgent(kStopTimeoutMs)) {
    log.event(registered);
    reportToPlayer(
        "razuviz will start at log-on, but the running agent did not stop; log off "
        "and on again to use the new options",
        true);
    return 1;
  }
  // A new log for the new options, which the agent started now goes on with.
  log.rotate();
  log.event(registered);
  SetEnvironmentVariableW(kContinueLogVariable, L"1");
  Status started = startDetached(self, commandLine);
  SetEnvironmentVariableW(kContinueLogVariable, nullptr);
  if (!started) {
    reportToPlayer(format("razuviz will start at log-on, but could not be started now: %s",
                          started.error().message()),
                   true);
    return 1;
  }
  reportToPlayer(format("razuviz now runs in the background and starts at every log-on.\n"
                        "Its log: %s",
                        platform::toUTF8(log.path())),
                 false);
  return 0;
}

int uninstallAgent(AgentLog& log) {
  if (Status s = unregisterAutostart(); !s) {
    reportToPlayer(s.error().message(), true);
    return 1;
  }
  log.event(kUnregisteredLine);
  if (!stopRunningAgent(kStopTimeoutMs)) {
    reportToPlayer("razuviz no longer starts at log-on, but the running agent did not stop", true);
    return 1;
  }
  reportToPlayer("razuviz no longer starts at log-on and is not running.", false);
  return 0;
}

int showAgentStatus(const AgentLog& log) {
  auto registered = registration();
  bool running = isAgentRunning();
  std::string text = registered ? format("Starts at log-on: yes (%s)\n",
                                         shownCommandLine(registered->program, registered->options))
                                : std::string("Starts at log-on: no\n");
  text += format("Running now: %s\nLog: %s", running ? "yes" : "no", platform::toUTF8(log.path()));
  reportToPlayer(text, false);
  return (registered ? 0 : 1) + (running ? 0 : 2);
}

int showAgentHelp() {
  reportToPlayer(kHelp, false);
  return 0;
}

int showAgentVersion() {
  reportToPlayer(format("razuvizw.exe %s", RAZUVIZ_VERSION), false);
  return 0;
}
