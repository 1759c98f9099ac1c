#include "agent_state.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <utility>

#include "format.h"
#include "log.h"
#include "output_lines.h"

namespace {

// The interval of a "watching <root> every <interval>" line, in whole seconds
// (at least one); nullopt when it does not read as a positive duration.
std::optional<std::chrono::seconds> watchInterval(std::string_view message) {
  std::optional<Duration> interval = watchingInterval(message);
  if (!interval) return std::nullopt;
  return std::max(std::chrono::duration_cast<std::chrono::seconds>(*interval),
                  std::chrono::seconds{1});
}

std::string clockTime(LocalSeconds at, LocalSeconds now) {
  using namespace std::chrono;
  local_days day = floor<days>(at);
  hh_mm_ss inDay{at - day};
  char text[32];
  int hour = static_cast<int>(inDay.hours().count());
  int minute = static_cast<int>(inDay.minutes().count());
  if (day == floor<days>(now)) {
    std::snprintf(text, sizeof text, "%02d:%02d", hour, minute);
  } else {
    year_month_day date{day};
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), hour,
                  minute);
  }
  return text;
}

std::string runs(int count) { return format(count == 1 ? "%d run" : "%d runs", count); }

}  // namespace

bool isWorksNotice(const AgentNotice& notice) {
  return notice.title == kWorksTitle && !notice.withdrawal;
}

void AgentState::razuvizStarted(LocalSeconds now) {
  ++starts_;
  watchStart_.reset();
  remembered_ = 0;
  pass_ = 0;
  passHadLines_ = false;
  // After an unexpected end this razuviz's first pass goes on with the pass the
  // last one left; after a stop the agent asked for, that pass is over.
  if (phase_ != Phase::kRestarting) {
    if (passStored_ > 0 && worksUntold_) toldWorks();
    passStored_ = 0;
  }
  restartAt_.reset();
  lastSeen_ = std::max(lastSeen_, now);
  // A restart for "Upload now" keeps what the last pass showed until this one says more.
  bool showsAPass = phase_ == Phase::kStored || phase_ == Phase::kQuiet ||
                    phase_ == Phase::kNoRunFiles || phase_ == Phase::kFailing;
  if (!showsAPass) setPhase(Phase::kStarting, now);
}

void AgentState::see(std::string_view line) {
  // Lines without a time are option errors and the usage listing, which
  // reach the icon through razuvizEnded's refusal.
  std::optional<std::string_view> message = logLineMessage(line);
  if (!message) return;
  std::optional<std::tm> local = logLineLocalTime(line);
  std::optional<LocalSeconds> at = local ? localSeconds(*local) : std::nullopt;
  if (!at) return;
  lastSeen_ = std::max(lastSeen_, *at);
  seeMessage(*at, *message);
}

void AgentState::seeMessage(LocalSeconds at, std::string_view message) {
  if (isWatchingMessage(message)) {
    closePass(at);
    if (std::optional<std::chrono::seconds> interval = watchInterval(message)) {
      watchStart_ = at;
      interval_ = *interval;
    }
    pass_ = 1;
    return;
  }
  // Read before the first pass: the runs that pass does not send again.
  if (std::optional<int> remembered = recordedFinishedRuns(message)) {
    remembered_ = *remembered;
    // A later razuviz's record holds what this agent's earlier ones stored too.
    if (starts_ <= 1) sentBefore_ = *remembered;
    return;
  }
  moveToPassOf(at);
  if (std::optional<int> count = storedRuns(message)) {
    stored(at, *count);
  } else if (isUploadFailedMessage(message)) {
    failed(at, Failure::kService, message);
  } else if (isSaveFolderFailedMessage(message)) {
    failed(at, Failure::kSaveFolder, message);
  } else if (isNoRunFilesMessage(message)) {
    passHadLines_ = true;
    succeeded();
    setPhase(Phase::kNoRunFiles, at);
  }
}

void AgentState::stored(LocalSeconds at, int count) {
  passHadLines_ = true;
  succeeded();
  passStored_ += count;
  storedByAgent_ += count;
  if (passStored_ > 0) {
    shownStored_ = passStored_;
    setPhase(Phase::kStored, at);
  } else {
    setPhase(Phase::kQuiet, at);
  }
}

void AgentState::failed(LocalSeconds at, Failure failure, std::string_view message) {
  passHadLines_ = true;
  if (!failingSince_) {
    failingSince_ = at;
    failingTold_ = false;
  }
  failure_ = failure;
  lastFailure_ = message;
  setPhase(Phase::kFailing, at);
  checkFailingTooLong(at);
}

void AgentState::succeeded() {
  if (failingTold_) notifications_.push_back({std::string(kCannotUploadTitle), "", false, true});
  failingSince_.reset();
  failingTold_ = false;
  lastFailure_.clear();
}

void AgentState::setPhase(Phase phase, LocalSeconds at) {
  phase_ = phase;
  phaseAt_ = at;
}

// A pass ends with the "watching" line (the first pass), when a line of a
// later pass comes, or when it has been silent for its grace.
void AgentState::closePass(LocalSeconds ranAt) {
  if (!passHadLines_) quietPass(ranAt);
  if (passStored_ > 0 && worksUntold_) toldWorks();
  passHadLines_ = false;
  passStored_ = 0;
}

// Everything this agent's razuviz stored so far: a first pass cut short by
// kills is stored by several of them.
void AgentState::toldWorks() {
  worksUntold_ = false;
  std::string text = format("%s stored", runs(storedByAgent_));
  if (sentBefore_ > 0) text += format("; %s sent before", runs(sentBefore_));
  notifications_.push_back({std::string(kWorksTitle), text});
}

void AgentState::quietPass(LocalSeconds ranAt) {
  bool activeStates = phase_ == Phase::kStarting || phase_ == Phase::kStored ||
                      phase_ == Phase::kQuiet || phase_ == Phase::kNoRunFiles;
  // A service that fails is tried again by every pass, which logs why, so a
  // silent pass while it fails is one whose lines are merely late. A save
  // folder is read at once: silence there means it reads again.
  if (phase_ == Phase::kFailing && failure_ == Failure::kSaveFolder) {
    succeeded();
    activeStates = true;
  }
  if (activeStates) setPhase(Phase::kQuiet, ranAt);
}

LocalSeconds AgentState::passStart(int64_t pass) const { return *watchStart_ + pass * interval_; }

void AgentState::moveToPassOf(LocalSeconds at) {
  if (!watchStart_) return;
  int64_t pass = std::max<int64_t>((at - *watchStart_) / interval_, 1);
  if (pass <= pass_) return;
  closePass(passStart(pass_));
  if (pass > pass_ + 1) closePass(passStart(pass - 1));  // the silent ones between
  pass_ = pass;
}

void AgentState::tick(LocalSeconds now) {
  lastSeen_ = std::max(lastSeen_, now);
  if (watchStart_) {
    std::chrono::seconds grace = std::min(kPassGrace, interval_);
    if (now >= passStart(pass_) + grace) {
      // Every pass up to the one due last is over; the silent ones found nothing new.
      int64_t last = std::max((now - grace - *watchStart_) / interval_, pass_);
      closePass(passStart(pass_));
      if (last > pass_) closePass(passStart(last));
      pass_ = last + 1;
    }
  }
  checkFailingTooLong(now);
}

void AgentState::checkFailingTooLong(LocalSeconds now) {
  if (!failingSince_ || failingTold_ || now - *failingSince_ < kFailingTooLong) return;
  failingTold_ = true;
  std::string since = clockTime(*failingSince_, now);
  std::string what = failure_ == Failure::kService
                         ? format("razuviz has not uploaded since %s.", since)
                         : format("razuviz has not read the save folder since %s.", since);
  notifications_.push_back(
      {std::string(kCannotUploadTitle), format("%s The last error: %s", what, lastFailure_), true});
}

void AgentState::razuvizEnded(ExitVerdict verdict, std::string_view refusal) {
  restartAt_.reset();
  switch (verdict) {
    case ExitVerdict::kConfigurationFault:
      setPhase(Phase::kStopped, lastSeen_);
      notifications_.push_back({"razuviz stopped: the options need fixing",
                                format("%s\n%s", refusal, wording_.fixOptions), true});
      break;
    case ExitVerdict::kEndedByItself:
      setPhase(Phase::kEnded, lastSeen_);
      break;
    case ExitVerdict::kShowedHelp:
      setPhase(Phase::kShowedHelp, lastSeen_);
      break;
    case ExitVerdict::kRestart:
      setPhase(Phase::kRestarting, lastSeen_);
      break;
  }
}

void AgentState::restartingAt(LocalSeconds at) {
  if (phase_ == Phase::kRestarting) restartAt_ = at;
}

void AgentState::paused() { setPhase(Phase::kPaused, lastSeen_); }

void AgentState::cannotStart(std::string_view why) {
  setPhase(Phase::kCannotStart, lastSeen_);
  notifications_.push_back({"razuviz cannot start", std::string(why), true});
}

void AgentState::tell(AgentNotice notice) { notifications_.push_back(std::move(notice)); }

std::string AgentState::tooltip() const {
  std::string at = clockTime(phaseAt_, lastSeen_);
  switch (phase_) {
    case Phase::kStarting:
      return remembered_ > 0
                 ? format("razuviz: starting; %s sent before are not sent again", runs(remembered_))
                 : std::string("razuviz: starting");
    case Phase::kStored:
      return format("razuviz: %s stored at %s", runs(shownStored_), at);
    case Phase::kQuiet:
      return format("razuviz: no new runs (last pass %s)", at);
    case Phase::kNoRunFiles:
      return format("razuviz: no runs in the save folder yet (last pass %s)", at);
    case Phase::kFailing:
      return format(failure_ == Failure::kService ? "razuviz: has not uploaded since %s"
                                                  : "razuviz: cannot read the save folder since %s",
                    clockTime(failingSince_.value_or(phaseAt_), lastSeen_));
    case Phase::kRestarting:
      return restartAt_ ? format("razuviz: restarting at %s after an unexpected exit",
                                 clockTime(*restartAt_, lastSeen_))
                        : std::string("razuviz: restarting after an unexpected exit");
    case Phase::kStopped:
      return "razuviz: stopped: the options need fixing";
    case Phase::kCannotStart:
      return format("razuviz: stopped: %s cannot be started", wording_.program);
    case Phase::kEnded:
      return "razuviz: waiting: a single pass was asked for (-watch=false) and is done";
    case Phase::kShowedHelp:
      return "razuviz: waiting: its options ask for help only (-h)";
    case Phase::kPaused:
      return "razuviz: paused";
  }
  return "razuviz";
}

bool AgentState::needsAttention() const {
  return phase_ == Phase::kStopped || phase_ == Phase::kCannotStart ||
         (failingSince_ && failingTold_);
}

std::vector<AgentNotice> AgentState::takeNotifications() {
  return std::exchange(notifications_, {});
}
