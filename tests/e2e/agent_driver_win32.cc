// agent_driver.exe: does to the agent's windows what a player's clicks do, for
// the tests of its notification-area icon under wine.
//   agent_driver.exe menu <command>    the icon's menu command, as its window receives it
//   agent_driver.exe find-window <text> <seconds> [close]
//                                      waits for a visible window whose title holds <text>,
//                                      prints its title, and closes it when asked
//   agent_driver.exe taskbar-created   what Explorer broadcasts when it starts again
//   agent_driver.exe dialog <nickname|-> <save folder|-|(empty)> <tick|untick|-> ok|cancel
//                                      fills in the first-start dialog (- leaves a field
//                                      as it is) and presses OK or Cancel
//   agent_driver.exe close-box         prints the text of the agent's message box, closes it
//   agent_driver.exe close-menu <seconds>
//                                      waits for an open menu and closes it (wine keeps a
//                                      menu's items in its own process: they cannot be read)
// Exit status 0 when done, 1 when the window is not there, 2 for a bad call.
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

#include "first_start_resources.h"
#include "platform_win32.h"
#include "tray_menu.h"

namespace {

struct NamedCommand {
  const wchar_t* name;
  TrayCommand command;
};

constexpr NamedCommand kCommands[] = {
    {L"upload-now", kTrayUploadNow},
    {L"pause", kTrayPause},
    {L"resume", kTrayResume},
    {L"open-log", kTrayOpenLog},
    {L"open-save-folder", kTrayOpenSaveFolder},
    {L"start-at-log-on", kTrayStartAtLogOn},
    {L"quit", kTrayQuit},
    {L"send-all-again", kTraySendAllAgain},
    {L"show-menu", kTrayShowMenu},
    {L"check-for-updates", kTrayCheckForUpdates},
    {L"install-updates", kTrayInstallUpdates},
};

int sendMenuCommand(std::wstring_view name) {
  for (const NamedCommand& named : kCommands) {
    if (name != named.name) continue;
    HWND window = FindWindowW(RAZUVIZ_AGENT_WINDOW_CLASS, nullptr);
    if (window == nullptr) return 1;
    return PostMessageW(window, WM_COMMAND, named.command, 0) ? 0 : 1;
  }
  return 2;
}

void print(std::wstring_view text) {
  std::string utf8 = platform::toUTF8(text) + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()), &written,
            nullptr);
}

struct WindowSearch {
  std::wstring_view text;
  std::wstring found;
  HWND window;
};

BOOL CALLBACK lookAtWindow(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<WindowSearch*>(context);
  wchar_t title[512];
  int length = GetWindowTextW(window, title, 512);
  if (!IsWindowVisible(window) || length <= 0) return TRUE;
  std::wstring_view shown(title, static_cast<size_t>(length));
  if (shown.find(search->text) == shown.npos) return TRUE;
  search->found = shown;
  search->window = window;
  return FALSE;
}

int findWindow(std::wstring_view text, DWORD seconds, bool close) {
  WindowSearch search{text, {}, nullptr};
  for (DWORD waited = 0; waited <= seconds * 10; ++waited) {
    EnumWindows(lookAtWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found.empty()) {
      print(search.found);
      if (close) PostMessageW(search.window, WM_CLOSE, 0, 0);
      return 0;
    }
    Sleep(100);
  }
  return 1;
}

// The agent's dialogs and message boxes are all titled "razuviz"; the
// first-start dialog is the one with a nickname box.
struct BoxSearch {
  bool wantDialog;
  HWND found;
};

BOOL CALLBACK lookAtBox(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<BoxSearch*>(context);
  wchar_t className[16];
  wchar_t title[16];
  GetClassNameW(window, className, 16);
  GetWindowTextW(window, title, 16);
  if (!IsWindowVisible(window) || std::wstring_view(className) != L"#32770" ||
      std::wstring_view(title) != L"razuviz") {
    return TRUE;
  }
  bool isDialog = GetDlgItem(window, IDC_FIRST_START_NICKNAME) != nullptr;
  if (isDialog != search->wantDialog) return TRUE;
  search->found = window;
  return FALSE;
}

HWND waitForBox(bool wantDialog) {
  BoxSearch search{wantDialog, nullptr};
  for (int tries = 0; tries < 300 && search.found == nullptr; ++tries) {
    EnumWindows(lookAtBox, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) Sleep(100);
  }
  return search.found;
}

int fillDialog(wchar_t** args) {
  HWND dialog = waitForBox(true);
  if (dialog == nullptr) return 1;
  std::wstring_view nickname = args[0];
  std::wstring_view folder = args[1];
  std::wstring_view tick = args[2];
  if (nickname != L"-") SetDlgItemTextW(dialog, IDC_FIRST_START_NICKNAME, args[0]);
  if (folder != L"-")
    SetDlgItemTextW(dialog, IDC_FIRST_START_SAVE_ROOT, folder == L"(empty)" ? L"" : args[1]);
  if (tick != L"-") {
    CheckDlgButton(dialog, IDC_FIRST_START_AT_LOG_ON,
                   tick == L"tick" ? BST_CHECKED : BST_UNCHECKED);
  }
  int button = std::wstring_view(args[3]) == L"ok" ? IDOK : IDCANCEL;
  return PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                      reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)))
             ? 0
             : 1;
}

int closeBox() {
  HWND box = waitForBox(false);
  if (box == nullptr) return 1;
  // A message box shows its text in the static control 0xFFFF.
  wchar_t text[4096];
  GetDlgItemTextW(box, 0xFFFF, text, 4096);
  print(text);
  return PostMessageW(box, WM_CLOSE, 0, 0) ? 0 : 1;
}

BOOL CALLBACK lookAtMenu(HWND window, LPARAM context) {
  wchar_t className[16];
  GetClassNameW(window, className, 16);
  if (!IsWindowVisible(window) || std::wstring_view(className) != L"#32768") return TRUE;
  *reinterpret_cast<HWND*>(context) = window;
  return FALSE;
}

int closeMenu(DWORD seconds) {
  HWND shown = nullptr;
  for (DWORD waited = 0; shown == nullptr && waited <= seconds * 10; ++waited) {
    EnumWindows(lookAtMenu, reinterpret_cast<LPARAM>(&shown));
    if (shown == nullptr) Sleep(100);
  }
  if (shown == nullptr) return 1;
  // Escape, as a player closes it; its owner ends the menu loop on WM_CANCELMODE.
  PostMessageW(shown, WM_KEYDOWN, VK_ESCAPE, 0);
  if (HWND agent = FindWindowW(RAZUVIZ_AGENT_WINDOW_CLASS, nullptr); agent != nullptr) {
    PostMessageW(agent, WM_CANCELMODE, 0, 0);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring_view(argv[1]) == L"menu") return sendMenuCommand(argv[2]);
  if ((argc == 4 || argc == 5) && std::wstring_view(argv[1]) == L"find-window") {
    bool close = argc == 5 && std::wstring_view(argv[4]) == L"close";
    return findWindow(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)), close);
  }
  if (argc == 6 && std::wstring_view(argv[1]) == L"dialog") return fillDialog(argv + 2);
  if (argc == 2 && std::wstring_view(argv[1]) == L"close-box") return closeBox();
  if (argc == 3 && std::wstring_view(argv[1]) == L"close-menu") {
    return closeMenu(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
  }
  if (argc == 2 && std::wstring_view(argv[1]) == L"taskbar-created") {
    UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return PostMessageW(HWND_BROADCAST, message, 0, 0) ? 0 : 1;
  }
  return 2;
}
