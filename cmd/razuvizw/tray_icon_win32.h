// The agent's icon in the notification area: a hidden window that owns it,
// its tooltip and icon from an AgentState, its menu, and the notifications the
// state raises. The window lives on the agent's main thread; the supervisor
// tells it what happens from its own threads, and it asks the supervisor
// through the actions it was given.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "agent_log_win32.h"
#include "agent_state.h"
#include "pass_watch.h"
#include "supervisor_win32.h"

// What the menu's commands do, passed in.
struct TrayActions {
  std::function<void()> uploadNow;
  std::function<bool()> sendAllAgain;  // false when the player said no
  std::function<void()> pause;
  std::function<void()> resume;
  std::function<void()> openLog;
  std::function<void()> openSaveFolder;
  std::function<bool()> startsAtLogOn;
  std::function<void()> toggleStartAtLogOn;
  std::function<void()> checkForUpdates;
  std::function<bool()> installsUpdates;
  std::function<void()> toggleInstallUpdates;
  std::function<void()> quit;
};

class TrayIcon final : public SupervisorListener {
 public:
  // The window and the icon; nullptr when there is no desktop to show it on.
  static std::unique_ptr<TrayIcon> create(AgentLog& log, bool justInstalled, TrayActions actions);
  ~TrayIcon() override;
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Runs the window's messages until closeSoon() has been called.
  void runMessages();
  // From any thread: the icon goes and runMessages returns.
  void closeSoon();

  void started() override;
  void output(std::string_view line) override;
  void ended(ExitVerdict verdict, const std::string& refusal) override;
  void restarting(Duration pause) override;
  void paused() override;
  void cannotStart(const std::string& why) override;
  bool visible() override;
  // From any thread: a notification of the agent's own.
  void tell(const AgentNotice& notification);
  // From any thread: whether razuviz is in the middle of a pass (pass_watch.h).
  bool passRunning();

 private:
  TrayIcon(AgentLog& log, bool justInstalled, TrayActions actions);
  static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void changed();
  void show();
  void removeIcon();
  void loadIcons();
  void refresh(bool force);
  void update(const std::function<void(AgentState&)>& change);
  void notify(const AgentNotice& notification);
  void withdraw(const AgentNotice& notification);
  void showMenu(POINT at);
  void command(unsigned id);

  AgentLog& log_;
  TrayActions actions_;
  HWND window_ = nullptr;
  UINT taskbarCreated_ = 0;
  HICON icon_ = nullptr;
  HICON attentionIcon_ = nullptr;
  bool shown_ = false;   // the taskbar took the icon
  bool paused_ = false;  // as the menu was last told

  std::mutex mu_;  // guards the three below, which the supervisor's threads reach
  AgentState state_;
  PassWatch passWatch_;
  bool shownForOthers_ = false;
  std::string tip_;  // as shown, to skip needless updates
  bool attention_ = false;
};
