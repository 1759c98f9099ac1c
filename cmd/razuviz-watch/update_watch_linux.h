// The watch mode's checks of the update feed, beside the relay of razuviz's
// lines: the first at a random moment 5 to 60 minutes after the start, then
// daily, sooner after a failure (update_schedule.h), never while a pass of
// razuviz runs (pass_watch.h: it waits for the pass's end). A check runs on
// a thread of its own, bounded by the HTTP client's limits, so that neither
// the lines nor an upload wait for it, and is stopped with the agent. Its
// line goes to standard error (the journal); a newer version is told to the
// desktop once ("razuviz X is available"), remembered in the state folder's
// file `update`.
//
// RAZUVIZ_UPDATE_FIRST_CHECK (a duration, "0s") moves the first check to that
// long after the start: for the tests, which cannot wait an hour.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent_state.h"
#include "pass_watch.h"
#include "stop_signal.h"
#include "update_check_linux.h"
#include "update_schedule.h"
#include "update_settings.h"

inline constexpr std::string_view kFirstCheckVariable = "RAZUVIZ_UPDATE_FIRST_CHECK";

class UpdateWatch {
 public:
  // `stateDir` keeps the file `update` (none when empty: no notice is remembered,
  // so none is shown).
  explicit UpdateWatch(std::string stateDir);
  // A check under way is asked to stop and waited for.
  ~UpdateWatch();
  UpdateWatch(const UpdateWatch&) = delete;
  UpdateWatch& operator=(const UpdateWatch&) = delete;

  // razuviz's life and lines, which tell when a pass runs.
  void razuvizStarted() { passes_.started(); }
  void razuvizEnded() { passes_.ended(); }
  void see(std::string_view line) { passes_.see(line); }

  // Starts a check when one is due and no pass runs, and finishes one that
  // has ended: its line logged, its outcome kept; the notice it is worth.
  std::vector<AgentNotice> step();
  // A check is under way: its end is looked for within a second.
  bool checking() const { return worker_.joinable(); }

 private:
  void start();
  std::vector<AgentNotice> finish();

  std::string stateDir_;
  InstallKind kind_;
  std::optional<UpdateSettings> settings_;  // nullopt: no checks in this build
  UpdateSchedule schedule_;
  PassWatch passes_;
  StopSignal stop_;
  std::thread worker_;
  std::atomic<bool> done_{false};
  CheckOutcome outcome_;  // the worker's, read once done_
};
