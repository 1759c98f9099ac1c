#include "update_watch_linux.h"

#include <pthread.h>

#include <chrono>
#include <cstdint>
#include <utility>

#include "duration.h"
#include "format.h"
#include "platform.h"
#include "relay_linux.h"
#include "stop_signals_posix.h"
#include "update_wording.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// The schedule from now; the tests' variable moves its first check.
UpdateSchedule firstSchedule() {
  SteadyClock::time_point now = SteadyClock::now();
  std::optional<std::string> first = platform::getEnv(std::string(kFirstCheckVariable));
  std::optional<Duration> after = first ? parseDuration(*first) : std::nullopt;
  if (!after || *after < Duration::zero()) return {now, randomStartFraction()};
  // The schedule's first check comes 5 minutes after the start it is given, at the least.
  return {now + *after - std::chrono::minutes{5}, 0.0};
}

std::optional<UpdateSettings> readSettings() {
  Result<UpdateSettings> settings = readUpdateSettings(platform::getEnv);
  if (settings) return std::move(*settings);
  platform::writeStderr(checkFailedLine(settings.error()) + "\n");
  return std::nullopt;
}

}  // namespace

UpdateWatch::UpdateWatch(std::string stateDir)
    : stateDir_(std::move(stateDir)),
      kind_(ownInstallKind()),
      settings_(readSettings()),
      schedule_(firstSchedule()) {}

UpdateWatch::~UpdateWatch() {
  stop_.request();
  if (worker_.joinable()) worker_.join();
}

std::vector<AgentNotice> UpdateWatch::step() {
  if (worker_.joinable()) return done_.load() ? finish() : std::vector<AgentNotice>{};
  bool stopping = stop_signals::requested();
  if (settings_ && !stopping && schedule_.due(SteadyClock::now()) && !passes_.running(localNow())) {
    start();
  }
  return {};
}

void UpdateWatch::start() {
  done_.store(false);
  // The stop signals go to the relay's thread, which passes them on to razuviz at once.
  sigset_t signals = stop_signals::set();
  sigset_t before;
  ::pthread_sigmask(SIG_BLOCK, &signals, &before);
  worker_ = std::thread([this] {
    outcome_ = checkForUpdate(*settings_, kind_, &stop_);
    done_.store(true);
  });
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::vector<AgentNotice> UpdateWatch::finish() {
  worker_.join();
  platform::writeStderr(outcome_.line + "\n");
  schedule_.checked(SteadyClock::now(), outcome_.checked);
  if (stateDir_.empty()) return {};
  UpdateRecord record = keepOutcome(stateDir_, outcome_);
  if (!outcome_.checked || !shouldAnnounce(record)) return {};
  record.announced = record.version;
  if (Status kept = writeUpdateRecordFile(stateDir_, record); !kept) {
    platform::writeStderr(format("update: %s\n", kept.error().message()));
    return {};  // told once only: a notice at every check would be worse than none
  }
  return {{availableTitle(record.version), availableBody(kind_)}};
}
