#include "supervisor_win32.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <utility>

#include "child_process.h"
#include "format.h"
#include "handoff.h"
#include "line_splitter.h"
#include "output_watch.h"
#include "paths.h"
#include "platform.h"
#include "report_win32.h"
#include "restart_policy.h"

namespace {

// razuviz's lines are short; a longer one is cut so memory stays bounded.
constexpr size_t kMaxLine = size_t{64} * 1024;

// Copies the child's output into the log line by line until the pipe ends,
// watching it for a refusal.
void copyOutput(ChildProcess& child, AgentLog& log, OutputWatch& watch,
                SupervisorListener& listener) {
  LineSplitter lines(kMaxLine, [&](std::string_view line) {
    watch.see(line);
    log.writeLines(line);
    listener.output(line);
  });
  for (;;) {
    Result<ChildProcess::Output> output = child.read(kMinute);
    if (!output || output->ended) break;
    lines.feed(output->bytes);
  }
  lines.finish();
}

std::string statusText(DWORD status) {
  // Crashes and kills show as NTSTATUS codes, which read better in hex.
  if (status <= 255) return format("%d", status);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(status));
  return format("%d (%s)", status, hex);
}

// The line that says why the agent does not start razuviz.exe again.
std::string stopLine(ExitVerdict verdict, DWORD status, const OutputWatch& output) {
  if (verdict == ExitVerdict::kConfigurationFault) {
    return format(
        "agent: razuviz.exe exited with status %s and is not started again until its options are "
        "fixed (razuvizw.exe -install ...): %s",
        statusText(status), output.refusal());
  }
  return format("agent: razuviz.exe exited with status %s after %s; not starting it again",
                statusText(status),
                verdict == ExitVerdict::kShowedHelp ? "its usage listing (-h asks for help only)"
                                                    : "the single pass its options ask for "
                                                      "(-watch=false)");
}

Duration since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start);
}

std::string whyNotStarted(const std::wstring& program, const Error& error) {
  DWORD attributes = GetFileAttributesW(program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return format(
        "razuviz.exe is missing: it was looked for at %s, beside razuvizw.exe. Take "
        "razuviz's setup again, or put razuviz.exe back beside razuvizw.exe.",
        platform::toUTF8(program));
  }
  return format("razuviz.exe at %s cannot be started: %s", platform::toUTF8(program),
                error.message());
}

class NoListener final : public SupervisorListener {
 public:
  void started() override {}
  void output(std::string_view /*line*/) override {}
  void ended(ExitVerdict /*verdict*/, const std::string& /*refusal*/) override {}
  void restarting(Duration /*pause*/) override {}
  void paused() override {}
  void cannotStart(const std::string& /*why*/) override {}
  bool visible() override { return false; }
};

enum class Woke { kChild, kStop, kAsked, kTimeout };

// razuviz's command line as it gets it (its path first), and its
// environment's additions.
struct Launch {
  std::vector<std::string> command;
  std::vector<std::wstring> args;  // after the path, for the log
  std::vector<ChildVariable> variables;
  bool singlePass = false;
};

Launch launchOf(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::vector<std::string> line{platform::toUTF8(program)};
  for (const std::wstring& arg : args) line.push_back(platform::toUTF8(arg));
  Launch launch;
  launch.singlePass = asksForSinglePass(line);
  ArgumentsHandoff child = withoutEndpointPasswords(std::move(line));
  for (size_t at = 1; at < child.args.size(); ++at) {
    launch.args.push_back(platform::toWide(child.args[at]));
  }
  if (!child.password.empty()) {
    launch.variables.emplace_back(std::string(kPasswordVariable), child.password);
  }
  launch.command = std::move(child.args);
  return launch;
}

class Supervisor {
 public:
  Supervisor(AgentLog& log, HANDLE stopEvent, const std::vector<std::wstring>& args,
             SupervisorControl* control, SupervisorListener& listener)
      : log_(log),
        stopEvent_(stopEvent),
        program_(razuvizPath()),
        launch_(launchOf(program_, args)),
        shown_(shownCommandLine(program_, launch_.args)),
        control_(control),
        listener_(listener),
        backoff_(firstRestartPause()) {}

  int run();

 private:
  enum class Next { kStart, kStop, kEnd };  // kEnd: return the status, no "stopped" line

  Next superviseChild(ChildProcess& child);
  Next afterExit(ChildProcess& child, const OutputWatch& output, Duration ranFor);
  Next waitWhilePaused();
  Next waitForUploadNow();
  Woke wait(HANDLE child, DWORD milliseconds);
  void stop(ChildProcess& child);
  bool paused() const { return control_ != nullptr && control_->paused(); }
  bool takeUploadNow();

  AgentLog& log_;
  HANDLE stopEvent_;
  std::wstring program_;
  Launch launch_;
  std::string shown_;
  SupervisorControl* control_;
  SupervisorListener& listener_;
  RestartBackoff backoff_;
  int exitStatus_ = 0;
};

int Supervisor::run() {
  Next next = Next::kStart;
  while (next == Next::kStart) {
    if (paused() && waitWhilePaused() == Next::kStop) break;
    (void)takeUploadNow();  // this start is the upload
    auto child = ChildProcess::start(launch_.command, launch_.variables);
    if (!child) {
      log_.event(format("agent: cannot start razuviz.exe: %s", child.error().message()));
      exitStatus_ = 1;
      listener_.cannotStart(whyNotStarted(program_, child.error()));
      // Shown on the icon until the player puts it back and asks again, or quits.
      if (control_ == nullptr || !listener_.visible()) return exitStatus_;
      next = waitForUploadNow();
      continue;
    }
    log_.event(format("agent: started %s (process %d)", shown_, child->id()));
    listener_.started();
    next = superviseChild(*child);
  }
  if (next != Next::kEnd) log_.event("agent: stopped");
  return exitStatus_;
}

Supervisor::Next Supervisor::superviseChild(ChildProcess& child) {
  auto started = std::chrono::steady_clock::now();
  OutputWatch output;
  std::thread reader(copyOutput, std::ref(child), std::ref(log_), std::ref(output),
                     std::ref(listener_));
  Woke woke = Woke::kAsked;
  while (woke == Woke::kAsked) {
    woke = wait(child.endedHandle(), INFINITE);
    // A resume while it runs asks nothing of it.
    if (woke == Woke::kAsked && (paused() || takeUploadNow())) break;
  }
  if (woke == Woke::kChild) {
    reader.join();
    return afterExit(child, output, since(started));
  }
  stop(child);
  reader.join();
  if (woke == Woke::kStop) return Next::kStop;
  log_.event(paused() ? "agent: uploads paused; razuviz.exe is not started until they resume"
                      : "agent: upload now: starting razuviz.exe again");
  return Next::kStart;
}

Supervisor::Next Supervisor::afterExit(ChildProcess& child, const OutputWatch& output,
                                       Duration ranFor) {
  DWORD status = child.wait();
  ExitVerdict verdict = judgeExit(status, output, launch_.singlePass);
  listener_.ended(verdict, output.refusal());
  if (verdict != ExitVerdict::kRestart) {
    log_.event(stopLine(verdict, status, output));
    exitStatus_ = verdict == ExitVerdict::kConfigurationFault ? static_cast<int>(status) : 0;
    return control_ == nullptr || !listener_.visible() ? Next::kEnd : waitForUploadNow();
  }
  Duration pause = backoff_.next(ranFor);
  log_.event(format("agent: razuviz.exe exited with status %s; starting it again in %s",
                    statusText(status), formatDuration(pause)));
  listener_.restarting(pause);
  Woke woke = wait(
      nullptr,
      static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(pause).count()));
  return woke == Woke::kStop ? Next::kStop : Next::kStart;
}

Supervisor::Next Supervisor::waitWhilePaused() {
  listener_.paused();
  while (paused()) {
    if (wait(nullptr, INFINITE) == Woke::kStop) return Next::kStop;
  }
  log_.event("agent: uploads resumed");
  return Next::kStart;
}

// After a refusal the options stay as they are; a player may still try again.
Supervisor::Next Supervisor::waitForUploadNow() {
  for (;;) {
    if (wait(nullptr, INFINITE) == Woke::kStop) return Next::kStop;
    if (paused() || takeUploadNow()) return Next::kStart;
  }
}

// The player asked for a pass: what failed before it counts no more.
bool Supervisor::takeUploadNow() {
  if (control_ == nullptr || !control_->takeUploadNow()) return false;
  backoff_.reset();
  return true;
}

void Supervisor::stop(ChildProcess& child) {
  if (!child.stop(kChildStopGrace)) {
    log_.event(format("agent: razuviz.exe did not stop within %s of being asked; ended it",
                      formatDuration(kChildStopGrace)));
  }
}

Woke Supervisor::wait(HANDLE child, DWORD milliseconds) {
  HANDLE handles[3];
  DWORD count = 0;
  if (child != nullptr) handles[count++] = child;
  handles[count++] = stopEvent_;
  if (control_ != nullptr) handles[count++] = control_->wakeEvent();
  DWORD woke = WaitForMultipleObjects(count, handles, FALSE, milliseconds);
  if (woke == WAIT_TIMEOUT) return Woke::kTimeout;
  if (woke >= WAIT_OBJECT_0 + count) return Woke::kStop;  // a failed wait: stop, do not spin
  HANDLE which = handles[woke - WAIT_OBJECT_0];
  if (which == child) return Woke::kChild;
  return which == stopEvent_ ? Woke::kStop : Woke::kAsked;
}

}  // namespace

void SupervisorControl::uploadNow() {
  std::lock_guard lock(mu_);
  paused_ = false;
  uploadNow_ = true;
  SetEvent(wake_.get());
}

void SupervisorControl::pause() {
  std::lock_guard lock(mu_);
  paused_ = true;
  SetEvent(wake_.get());
}

void SupervisorControl::resume() {
  std::lock_guard lock(mu_);
  paused_ = false;
  SetEvent(wake_.get());
}

bool SupervisorControl::paused() {
  std::lock_guard lock(mu_);
  return paused_;
}

bool SupervisorControl::takeUploadNow() {
  std::lock_guard lock(mu_);
  return std::exchange(uploadNow_, false);
}

std::wstring agentFolder() {
  std::string self = platform::toUTF8(platform::modulePath());
  std::string_view folder = splitPath(PathStyle::kWindows, self).folder;
  // A path the system could not give has no folder: the current one then.
  return folder.empty() ? L"." : platform::toWide(folder);
}

std::wstring razuvizPath() { return agentFolder() + L"\\razuviz.exe"; }

Duration firstRestartPause() {
  std::optional<std::string> text = platform::getEnv("RAZUVIZ_AGENT_RESTART_PAUSE");
  std::optional<Duration> pause = text ? parseDuration(*text) : std::nullopt;
  return pause && *pause > Duration::zero() ? *pause : RestartBackoff::kFirst;
}

int superviseRazuviz(AgentLog& log, HANDLE stopEvent, const std::vector<std::wstring>& args,
                     SupervisorControl* control, SupervisorListener* listener) {
  NoListener none;
  return Supervisor(log, stopEvent, args, control, listener != nullptr ? *listener : none).run();
}
