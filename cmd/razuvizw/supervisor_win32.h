// The agent's main loop: razuviz.exe with the player's options, hidden, its
// output into the log, started again when it ends on its own (see
// output_watch.h and restart_policy.h), until the stop event is set. The
// endpoint's password goes to razuviz in its environment, not on its command
// line (handoff.h).
// Wherever the agent ends razuviz (its stop, a pause, an "Upload now" that
// starts it again) it asks razuviz to stop, and ends it only when it has not
// within 10 s. The notification-area icon steers it through a
// SupervisorControl (upload now, pause, resume) and hears of it through a
// SupervisorListener.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "agent_log_win32.h"
#include "duration.h"
#include "output_watch.h"
#include "platform_win32.h"

// The folder razuvizw.exe runs from.
std::wstring agentFolder();

// The razuviz.exe the agent runs: the one beside razuvizw.exe.
std::wstring razuvizPath();

// The first pause before a start again: RestartBackoff::kFirst, unless
// RAZUVIZ_AGENT_RESTART_PAUSE names a positive duration (the agent's suite
// waits through short ones).
Duration firstRestartPause();

// What the icon's menu asks of the supervising thread; any thread may ask.
class SupervisorControl {
 public:
  SupervisorControl() : wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

  // razuviz.exe starts again at once: it runs a pass when it starts.
  void uploadNow();
  // razuviz.exe ends and is not started until resume() or uploadNow().
  void pause();
  void resume();

  bool paused();
  // Takes back an uploadNow() not yet acted on.
  bool takeUploadNow();
  // Set whenever something was asked.
  HANDLE wakeEvent() const { return wake_.get(); }

 private:
  std::mutex mu_;
  bool paused_ = false;
  bool uploadNow_ = false;
  platform::UniqueHandle wake_;
};

// What the supervisor tells the icon. output() comes from the thread that
// reads razuviz's output, the others from the supervising thread.
class SupervisorListener {
 public:
  virtual ~SupervisorListener() = default;
  virtual void started() = 0;
  virtual void output(std::string_view line) = 0;
  virtual void ended(ExitVerdict verdict, const std::string& refusal) = 0;
  // After an unexpected end: razuviz.exe starts again after this pause.
  virtual void restarting(Duration pause) = 0;
  virtual void paused() = 0;
  // razuviz.exe could not be started; `why` is in the player's words.
  virtual void cannotStart(const std::string& why) = 0;
  // Whether the player sees the icon, and so what the agent does next.
  virtual bool visible() = 0;
};

// `args` follow razuviz.exe's path (-watch and the player's options). Without
// a control, the agent's exit status: 0 when stopped or when razuviz.exe
// ended by itself, razuviz's status when it refused its options, 1 when it
// cannot be started. With one (an icon shows what happened), the loop waits
// after a refusal or an end by itself for an upload now or the stop, which
// then gives that status (an agent whose icon the taskbar did not take ends
// as without one).
int superviseRazuviz(AgentLog& log, HANDLE stopEvent, const std::vector<std::wstring>& args,
                     SupervisorControl* control = nullptr, SupervisorListener* listener = nullptr);
