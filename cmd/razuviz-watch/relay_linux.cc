#include "relay_linux.h"

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "child_process.h"
#include "format.h"
#include "handoff.h"
#include "line_splitter.h"
#include "platform.h"
#include "stop_signals_posix.h"

namespace {

// How often the clock is looked at while the child is silent: well within the
// minutes AgentState reckons in.
constexpr Duration kTick = 15 * kSecond;
// How soon the end of an update check is looked for, while one runs.
constexpr Duration kCheckTick = kSecond;
// A longer line goes on in pieces of this size (as the journal cuts them anyway).
constexpr size_t kMaxLine = size_t{64} * 1024;

using SteadyTime = std::chrono::steady_clock::time_point;

SteadyTime monotonicNow() { return std::chrono::steady_clock::now(); }

void deliver(NoticeWatch& watch, Desktop& desktop, const std::optional<std::string>& marker) {
  for (const AgentNotice& notice : watch.takeNotices()) {
    desktop.show(notice);
    // Told once, shown or not: the first upload is past, and a later one told as the first
    // would not be true.
    if (marker && isWorksNotice(notice)) std::remove(marker->c_str());
  }
}

// How one razuviz ended.
struct Ending {
  int status = 0;
  bool restart = false;  // stopped by us, to be started again
};

// One razuviz from its start to its end.
class Run {
 public:
  Run(ChildProcess& child, const RelayParts& parts, const std::optional<std::string>& marker)
      : child_(child),
        watch_(parts.watch),
        desktop_(parts.desktop),
        follow_(parts.follow),
        updates_(parts.updates),
        marker_(marker),
        lines_(kMaxLine, [this](std::string_view line) { see(line); }) {}

  Ending untilEnd();

 private:
  void see(std::string_view line);
  void stopIfAsked(SteadyTime now);
  bool relayOutput(Duration timeout);
  void drain();

  ChildProcess& child_;
  NoticeWatch& watch_;
  Desktop& desktop_;
  SaveRootFollow& follow_;
  UpdateWatch& updates_;
  const std::optional<std::string>& marker_;
  LineSplitter lines_;
  bool restart_ = false;
  std::optional<SteadyTime> killAt_;  // razuviz was asked to stop, and is killed then
};

void Run::see(std::string_view line) {
  platform::writeStderr(line);
  watch_.see(line);
  updates_.see(line);
  if (!restart_ && !killAt_ && follow_.wantsRestart(line, monotonicNow())) restart_ = true;
}

void Run::stopIfAsked(SteadyTime now) {
  if (killAt_ || !(restart_ || stop_signals::requested())) return;
  // A stop asked of us reached razuviz already, from the signal's handler.
  if (!stop_signals::requested()) child_.askToStop();
  killAt_ = now + kStopGrace;
}

// The child's output within `timeout`, passed on; false once it has ended.
bool Run::relayOutput(Duration timeout) {
  Result<ChildProcess::Output> output = child_.read(timeout, !killAt_);
  if (!output) {
    platform::writeStderr(format("razuviz-watch: %s\n", output.error().message()));
    return false;
  }
  lines_.feed(output->bytes);
  watch_.tick(localNow());
  deliver(watch_, desktop_, marker_);
  for (const AgentNotice& notice : updates_.step()) desktop_.show(notice);
  return !output->ended;
}

// What a killed child left in the pipe, without waiting for more.
void Run::drain() {
  for (;;) {
    Result<ChildProcess::Output> output = child_.read(Duration::zero(), false);
    if (!output || output->bytes.empty()) return;
    lines_.feed(output->bytes);
  }
}

Ending Run::untilEnd() {
  for (;;) {
    SteadyTime now = monotonicNow();
    stopIfAsked(now);
    if (killAt_ && now >= *killAt_) {
      child_.end();
      break;
    }
    Duration tick = updates_.checking() ? kCheckTick : kTick;
    Duration timeout =
        killAt_ ? std::min(tick, std::chrono::duration_cast<Duration>(*killAt_ - now)) : tick;
    if (!relayOutput(timeout)) break;
  }
  int status = static_cast<int>(child_.wait());
  drain();
  lines_.finish();
  return {status, restart_ && !stop_signals::requested()};
}

}  // namespace

std::optional<std::string> justInstalledMarker(const EnvLookup& env) {
  std::optional<std::string> stateDir = env(std::string(kStateDirVariable));
  if (!stateDir || stateDir->empty()) return std::nullopt;
  return *stateDir + "/" + std::string(kJustInstalledMarker);
}

LocalSeconds localNow() { return localSeconds(platform::localTime()).value_or(LocalSeconds{}); }

int relay(const RelayPlan& plan, const RelayParts& parts) {
  for (bool restart = false;; restart = true) {
    Result<ChildProcess> child = ChildProcess::start(plan.command);
    if (!child) {
      platform::writeStderr("razuviz-watch: " + child.error().message() + "\n");
      return 127;  // as a shell's for a program it cannot run
    }
    parts.follow.started(monotonicNow(), restart);
    parts.updates.razuvizStarted();
    Ending ending = Run(*child, parts, plan.marker).untilEnd();
    parts.updates.razuvizEnded();
    if (!ending.restart) {
      parts.watch.ended(static_cast<uint32_t>(ending.status));
      deliver(parts.watch, parts.desktop, plan.marker);
      return ending.status;
    }
    parts.watch.restarted(localNow());
  }
}
