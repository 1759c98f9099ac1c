// agent_driver.exe: does to the agent's windows what a player's clicks do, for
// the tests of its notification-area icon under wine.
//   agent_driver.exe menu <command>    the icon's menu command, as its window receives it
//   agent_driver.exe find-window <text> <seconds> [close]
//                                      waits for a visible window whose title holds <text>,
//                                      prints its title, and closes it when asked
//   agent_driver.exe taskbar-created   what Explorer broadcasts when it starts again
// Exit status 0 when done, 1 when the window is not there, 2 for a bad call.
#include <windows.h>

#include <cwchar>
#include <string>
#include <string_view>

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
      // The title for the test to check, in UTF-8.
      std::string utf8(static_cast<size_t>(WideCharToMultiByte(
                           CP_UTF8, 0, search.found.data(), static_cast<int>(search.found.size()),
                           nullptr, 0, nullptr, nullptr)),
                       '\0');
      WideCharToMultiByte(CP_UTF8, 0, search.found.data(), static_cast<int>(search.found.size()),
                          utf8.data(), static_cast<int>(utf8.size()), nullptr, nullptr);
      DWORD written = 0;
      utf8 += '\n';
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), utf8.data(), static_cast<DWORD>(utf8.size()),
                &written, nullptr);
      if (close) PostMessageW(search.window, WM_CLOSE, 0, 0);
      return 0;
    }
    Sleep(100);
  }
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wstring_view(argv[1]) == L"menu") return sendMenuCommand(argv[2]);
  if ((argc == 4 || argc == 5) && std::wstring_view(argv[1]) == L"find-window") {
    bool close = argc == 5 && std::wstring_view(argv[4]) == L"close";
    return findWindow(argv[2], static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)), close);
  }
  if (argc == 2 && std::wstring_view(argv[1]) == L"taskbar-created") {
    UINT message = RegisterWindowMessageW(L"TaskbarCreated");
    return PostMessageW(HWND_BROADCAST, message, 0, 0) ? 0 : 1;
  }
  return 2;
}
