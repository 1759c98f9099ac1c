/*
 * Estimates from the times on razuviz's log lines whether a pass is under way. see records the
 * "watching" line's time and interval once, then the latest timed line after it, and running
 * compares both with the caller's clock.
 */
#include "pass_watch.h"

#include <algorithm>

#include "agent_state.h"
#include "log.h"
#include "output_lines.h"

void PassWatch::started() {
  alive_ = true;
  watchStart_.reset();
  lastLine_.reset();
}

void PassWatch::ended() { alive_ = false; }

void PassWatch::see(std::string_view line) {
  std::optional<std::string_view> message = logLineMessage(line);
  std::optional<std::tm> local = message ? logLineLocalTime(line) : std::nullopt;
  std::optional<LocalSeconds> at = local ? localSeconds(*local) : std::nullopt;
  if (!at) return;
  if (!watchStart_) {
    std::optional<Duration> interval = watchingInterval(*message);
    if (!interval) return;
    watchStart_ = *at;
    // running divides by this, so an interval under a second must not be cut to zero.
    interval_ = std::max(std::chrono::duration_cast<std::chrono::seconds>(*interval),
                         std::chrono::seconds{1});
    return;
  }
  lastLine_ = *at;
}

bool PassWatch::running(LocalSeconds now) const {
  if (!alive_) return false;
  if (!watchStart_) return true;
  std::chrono::seconds quiet = std::min(AgentState::kPassGrace, interval_ / 2);
  std::optional<LocalSeconds> busy = lastLine_;
  // With a 10-minute interval, 25 minutes after the "watching" line gives pass 2, begun at minute
  // 20; the grace of 3 minutes has run out by then unless a later line extended it.
  int64_t pass = now < *watchStart_ ? 0 : (now - *watchStart_) / interval_;
  if (pass >= 1) busy = std::max(busy.value_or(LocalSeconds{}), *watchStart_ + pass * interval_);
  return busy && now < *busy + quiet;
}
