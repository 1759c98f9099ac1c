#include "commands_win32.h"

#include <vector>

#include "agent_banner.h"
#include "agent_instance_win32.h"
#include "autostart_win32.h"
#include "first_start_win32.h"
#include "format.h"
#include "handoff.h"
#include "option_check.h"
#include "platform.h"
#include "platform_win32.h"
#include "report_win32.h"
#include "settings.h"
#include "start_place_win32.h"
#include "supervisor_win32.h"
#include "tray_agent_win32.h"
#include "tray_menu.h"
#include "windows_arguments.h"

namespace {

// Long enough for razuviz.exe to end and the agent to write its last line.
constexpr DWORD kStopTimeoutMs = 20'000;

// Set by -install and -reinstall for the agent they start: it has just been
// set up, and its first stored runs are worth a notification.
constexpr const wchar_t* kJustInstalledVariable = L"RAZUVIZ_AGENT_JUST_INSTALLED";

// Shown in a message box too, whose font is proportional: no columns.
// Shown in a message box too, whose font is proportional: no columns, and
// lines short enough that the box wraps none (it would break "-watch" after
// its hyphen; wine's box takes about 50 characters).
constexpr std::string_view kHelp =
    "razuvizw.exe keeps razuviz.exe uploading\n"
    "your Brindlemoor runs in the background,\n"
    "without a window.\n"
    "\n"
    "razuvizw.exe -install [options]\n"
    "    runs it now and at every log-on,\n"
    "    with these options\n"
    "razuvizw.exe -uninstall\n"
    "    stops it, and no longer starts it at log-on\n"
    "razuvizw.exe -stop\n"
    "    stops it for now; it starts at log-on still\n"
    "razuvizw.exe -reinstall\n"
    "    starts it at log-on from this folder,\n"
    "    with the options it has\n"
    "razuvizw.exe -status\n"
    "    whether it starts at log-on and runs now,\n"
    "    and where the log is\n"
    "razuvizw.exe [options]\n"
    "    runs it now, for this session only\n"
    "razuvizw.exe -version\n"
    "razuvizw.exe -h\n"
    "\n"
    "The options go to razuviz.exe, which runs\n"
    "with -watch; razuviz.exe -h lists them.\n"
    "For example:\n"
    "    razuvizw.exe -install -nickname Ada -interval 5m";

// What -version says; a test build says so too.
#ifdef RAZUVIZ_TEST_BUILD
constexpr std::string_view kBuildKind = " (a test build, not for players)";
#else
constexpr std::string_view kBuildKind;
#endif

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

// razuviz.exe keeps its record of finished runs in the log's folder, unless
// the player named another.
void keepRecordBesideLog(const AgentLog& log) {
  if (!platform::getEnv(std::string(kStateDirVariable)).value_or("").empty()) return;
  std::wstring folder = log.path().substr(0, log.path().find_last_of(L'\\'));
  SetEnvironmentVariableW(platform::toWide(kStateDirVariable).c_str(), folder.c_str());
}

// A second start (a double-click, the Start menu) while an agent runs: the
// player sees that one, its menu, rather than a window whose input goes nowhere.
int showRunningAgent(AgentLog& log) {
  log.event("agent: another agent is already running in this session; this one exits");
  if (!dialogsWanted()) return 0;
  if (HWND window = FindWindowW(RAZUVIZ_AGENT_WINDOW_CLASS, nullptr); window != nullptr) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    AllowSetForegroundWindow(process);  // its menu comes to the front
    PostMessageW(window, WM_COMMAND, kTrayShowMenu, 0);
    return 0;
  }
  reportToPlayer(
      format("razuviz is already running, from %s, without an icon in the "
             "notification area.\nIts log: %s",
             platform::toUTF8(runningAgentPath().value_or(L"?")), platform::toUTF8(log.path())),
      false);
  return 0;
}

// The agent with these options: one per session, supervising razuviz.exe -watch.
int superviseWith(AgentLog& log, const std::vector<std::wstring>& options) {
  auto instance = claimAgentInstance();
  if (!instance) return showRunningAgent(log);
  bool justInstalled =
      !platform::getEnv(platform::toUTF8(kJustInstalledVariable)).value_or("").empty();
  SetEnvironmentVariableW(kJustInstalledVariable, nullptr);  // not for razuviz.exe
  std::optional<std::string> previous = previousAgentVersion(log.path());
  std::vector<std::wstring> args{L"-watch"};
  args.insert(args.end(), options.begin(), options.end());
  log.setBanner(bannerMessage(RAZUVIZ_VERSION, shownCommandLine(razuvizPath(), args)));
  if (auto upgraded = upgradeMessage(previous, RAZUVIZ_VERSION)) log.event(*upgraded);
  keepRecordBesideLog(log);
  return runWithIcon(log, instance->stopEvent.get(), options, args, justInstalled);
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

// What a cancelled first-start dialog leaves the player: where to begin again.
std::string cancelledText() {
  return format(
      "razuviz is not running, and nothing was set up.\n\n"
      "To set it up later, choose \"razuviz\" in the Start menu, or run razuvizw.exe again "
      "(in %s).",
      platform::toUTF8(agentFolder()));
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
    if (StartPlace place = startPlace();
        choice.startAtLogOn && place.cleanedBy == CleanedBy::kTemporaryFolder) {
      return place.text + "\n\nUntick \"Start at log-on\" to run it for this session only.";
    }
    return installRefusal(firstStartOptions(choice, defaultSaveRoot),
                          "Change them and press OK again.")
        .text;
  };
  auto chosen = askFirstStart({L"", defaultSaveRoot, true}, refusal);
  if (!chosen) {
    reportToPlayer(format("%s\n\n%s", chosen.error().message(), setUpHint()), true);
    return 1;
  }
  if (!chosen->has_value()) {  // cancelled: nothing registered, nothing started
    reportToPlayer(cancelledText(), false);
    return 0;
  }
  const FirstStartChoice& choice = **chosen;
  std::vector<std::wstring> options = firstStartOptions(choice, defaultSaveRoot);
  return choice.startAtLogOn ? installAgent(log, options) : superviseWith(log, options);
}

// What -install says once it registered the start at log-on; `caveat` when
// there is something to heed (a log that cannot be written, a Downloads folder).
struct InstalledText {
  std::string text;
  bool caveat = false;
};

InstalledText installedText(AgentLog& log, bool turnedOnAgain, const StartPlace& place) {
  std::string text =
      turnedOnAgain ? std::string(
                          "razuviz now runs in the background. Its start at log-on had been turned "
                          "off in Task Manager's \"Startup apps\"; as you asked for it with "
                          "-install, it is turned on again.")
                    : std::string("razuviz now runs in the background and starts at every log-on.");
  text += format("\nIts log: %s", platform::toUTF8(log.path()));
  Status writable = log.writable();
  if (!writable) {
    text += format("\n\nThe log cannot be written (%s); razuviz uploads all the same.",
                   writable.error().message());
  }
  if (!place.text.empty()) text += "\n\n" + place.text;
  return {text, !writable || !place.text.empty()};
}

// The agent -install registered, started now; its lines follow the registration's.
int startInstalled(AgentLog& log, const std::wstring& commandLine, const std::string& registered,
                   const InstalledText& installed) {
  log.event(registered);
  SetEnvironmentVariableW(kJustInstalledVariable, L"1");
  Status started = startDetached(platform::modulePath(), commandLine);
  SetEnvironmentVariableW(kJustInstalledVariable, nullptr);
  if (!started) {
    reportToPlayer(format("razuviz will start at log-on, but could not be started now: %s",
                          started.error().message()),
                   true);
    return 1;
  }
  if (installed.caveat) {
    warnPlayer(installed.text);
  } else {
    reportToPlayer(installed.text, false);
  }
  return 0;
}

// Stops the session's agent, whatever folder it runs from, saying so in the log
// first: the stopped agent's last lines follow. True when none runs any more.
bool stopAnyAgent(AgentLog& log, std::string_view command) {
  if (!isAgentRunning()) return true;
  log.event(format("agent: asked to stop by razuvizw.exe %s", command));
  return stopRunningAgent(kStopTimeoutMs);
}

}  // namespace

int runAgent(AgentLog& log, const std::vector<std::wstring>& options) {
  if (!options.empty()) return superviseWith(log, options);
  if (isAgentRunning()) return showRunningAgent(log);
  if (auto registered = registration()) return superviseWith(log, registered->options);
  return firstStart(log);
}

int installAgent(AgentLog& log, const std::vector<std::wstring>& options) {
  StartPlace place = startPlace();
  if (place.cleanedBy == CleanedBy::kTemporaryFolder) {
    reportToPlayer(place.text, true);
    return 1;
  }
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
  // The player asked for the start at log-on: one Task Manager turned off is on again.
  bool turnedOnAgain = startupTurnedOff() && clearStartupApproval();
  std::string registered = registeredLine(self, options);
  // A running agent has the old options: it makes way for the new one.
  if (!stopAnyAgent(log, "-install")) {
    log.event(registered);
    reportToPlayer(
        "razuviz will start at log-on, but the running agent did not stop; log off "
        "and on again to use the new options",
        true);
    return 1;
  }
  return startInstalled(log, commandLine, registered, installedText(log, turnedOnAgain, place));
}

int reinstallAgent(AgentLog& log) {
  auto registered = registration();
  if (!registered) return firstStart(log);
  std::wstring self = platform::modulePath();
  // The agent running now, from whatever folder, makes way for this one, so
  // that the one running is the one the Run value starts.
  if (!stopAnyAgent(log, "-reinstall")) {
    log.event("agent: -reinstall: the running agent did not stop; this one exits");
    reportToPlayer("the running razuviz agent did not stop; log off and on again to start this one",
                   true);
    return 1;
  }
  if (StartPlace place = startPlace(); place.cleanedBy == CleanedBy::kTemporaryFolder) {
    log.event("agent: not registered to start at log-on from the temporary folder " +
              platform::toUTF8(agentFolder()));
  } else if (Status s = registerAutostart(joinCommandLine(self, registered->options)); !s) {
    // The agent still runs for this session, as a plain start would.
    log.event(format("agent: %s", s.error().message()));
  } else {
    log.event(registeredLine(self, registered->options));
  }
  SetEnvironmentVariableW(kJustInstalledVariable, L"1");
  return superviseWith(log, registered->options);
}

int stopAgent(AgentLog& log) {
  std::optional<std::wstring> running = runningAgentPath();
  if (!running) {
    reportToPlayer("No razuviz agent is running.", false);
    return 1;
  }
  log.event("agent: asked to stop by razuvizw.exe -stop");
  std::string where = platform::toUTF8(*running);
  if (!stopRunningAgent(kStopTimeoutMs)) {
    reportToPlayer(format("The razuviz agent running from %s did not stop.", where), true);
    return 2;
  }
  reportToPlayer(format("Stopped the razuviz agent running from %s.", where), false);
  return 0;
}

int printRunningAgent() {
  std::optional<std::wstring> running = runningAgentPath();
  if (!running) return 1;
  writeToStandardOutput(platform::toUTF8(*running) + "\n");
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
  bool turnedOff = registered && startupTurnedOff();
  bool running = isAgentRunning();
  std::string text = "Starts at log-on: no\n";
  if (registered) {
    std::string shown = shownCommandLine(registered->program, registered->options);
    text = turnedOff ? format(
                           "Starts at log-on: no: turned off in Task Manager's \"Startup "
                           "apps\" (%s)\n",
                           shown)
                     : format("Starts at log-on: yes (%s)\n", shown);
  }
  text += format("Running now: %s\nLog: %s", running ? "yes" : "no", platform::toUTF8(log.path()));
  reportToPlayer(text, false);
  return (registered && !turnedOff ? 0 : 1) + (running ? 0 : 2);
}

int showAgentHelp() {
  reportToPlayer(kHelp, false);
  return 0;
}

int showAgentVersion() {
  reportToPlayer(format("razuvizw.exe %s%s", RAZUVIZ_VERSION, kBuildKind), false);
  return 0;
}
