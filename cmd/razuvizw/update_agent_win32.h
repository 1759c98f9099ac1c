// The agent's updates: on a thread of its own, the checks of the update feed
// (the first 5 to 60 minutes after the start, then daily, sooner after a
// failure: update_schedule.h), and the player's "Check for updates"; never two
// at once. Every check waits for the end of razuviz's pass; so does the
// setup of a newer version, downloaded into the updates folder and run as
// `setup.exe /S` with a marker beside it (update_plan.h). A copy that the
// setup did not install, or one whose player turned updates off, only offers
// the newer version. A check holds only this thread (a server that never
// answers, within the exchange limits), and the agent's exit stops it.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "agent_log_win32.h"
#include "agent_state.h"
#include "stop_signal.h"
#include "update_check.h"
#include "update_settings.h"

struct UpdateHooks {
  // Whether razuviz's pass runs now (the icon's PassWatch).
  std::function<bool()> passRunning;
  // Shows a notice (the icon's notification), from the update thread.
  std::function<void(const AgentNotice&)> tell;
};

class UpdateAgent {
 public:
  UpdateAgent(AgentLog& log, UpdateHooks hooks);
  ~UpdateAgent();  // stops the thread and waits for it
  UpdateAgent(const UpdateAgent&) = delete;
  UpdateAgent& operator=(const UpdateAgent&) = delete;

  // What the update before this agent left, and the schedule's thread.
  void start();
  // The player's "Check for updates": once no pass runs, unless a check runs.
  void checkNow();

 private:
  void run();
  bool check();
  bool act(UpdateSource& source, const UpdateSettings& settings, const UpdateFeed& feed);
  bool install(UpdateSource& source, const UpdateOffer& offer);
  bool waitForQuietMoment();
  void runSetup(const std::wstring& setup, const std::string& version);
  void remember(const wchar_t* file, const std::string& version);
  bool remembers(const wchar_t* file, const std::string& version);
  void tellOutcome(const std::string& logLine, const AgentNotice& notice);

  AgentLog& log_;
  UpdateHooks hooks_;
  std::wstring folder_;  // the updates folder
  StopSignal stop_;      // for the HTTP exchange in progress
  std::mutex mu_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool asked_ = false;  // by the player
  std::thread thread_;
};
