// The commands of the agent's notification-area menu, as WM_COMMAND
// identifiers of its window, which the end-to-end tests send too.
#pragma once

// The class of the agent's hidden window, which owns the icon.
#define RAZUVIZ_AGENT_WINDOW_CLASS L"razuvizw agent"

enum TrayCommand : unsigned {
  kTrayUploadNow = 1001,
  kTrayPause = 1002,
  kTrayResume = 1003,
  kTrayOpenLog = 1004,
  kTrayOpenSaveFolder = 1005,
  kTrayStartAtLogOn = 1006,
  kTrayQuit = 1007,
  kTraySendAllAgain = 1008,
  // Not in the menu: shows it at the mouse, for a second start of the agent.
  kTrayShowMenu = 1009,
  kTrayCheckForUpdates = 1010,
  kTrayInstallUpdates = 1011,
};
