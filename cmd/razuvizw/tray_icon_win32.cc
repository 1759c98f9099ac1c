#include "tray_icon_win32.h"

#include <shellapi.h>
#include <windowsx.h>

#include <chrono>
#include <utility>
#include <vector>

#include "agent_resources.h"
#include "format.h"
#include "platform_win32.h"
#include "tray_menu.h"

namespace {

constexpr UINT kIconMessage = WM_APP + 1;     // the icon's mouse and keyboard events
constexpr UINT kChangedMessage = WM_APP + 2;  // the state changed
constexpr UINT kCloseMessage = WM_APP + 3;
constexpr UINT kIconId = 1;
constexpr UINT_PTR kClockTimer = 1;
// Quiet passes and failures that go on are seen by the clock alone.
constexpr UINT kClockMilliseconds = 10'000;
// What a Windows player does about refused options, and where razuviz is.
constexpr AgentWording kWindowsWording{"Run razuvizw.exe -install again with the option fixed.",
                                       "razuviz.exe"};

LocalSeconds localNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return localSeconds(now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond)
      .value_or(LocalSeconds{});
}

// Text into one of NOTIFYICONDATA's fixed fields, cut short with "..." when
// it does not fit, never inside a character.
template <size_t N>
void copyField(wchar_t (&field)[N], std::string_view text) {
  std::wstring wide = platform::toWide(text);
  if (wide.size() >= N) {
    wide.resize(N - 4);
    if (!wide.empty() && IS_HIGH_SURROGATE(wide.back())) wide.pop_back();
    wide += L"...";
  }
  wide.copy(field, N - 1);
  field[wide.size()] = L'\0';
}

NOTIFYICONDATAW iconData(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window;
  data.uID = kIconId;
  return data;
}

HICON loadIcon(int id) {
  // The small-icon size of the display's scale: the .ico has a picture for each.
  HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id),
                                             IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                             GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
  return icon != nullptr ? icon : LoadIconW(nullptr, IDI_APPLICATION);
}

}  // namespace

TrayIcon::TrayIcon(AgentLog& log, bool justInstalled, TrayActions actions)
    : log_(log), actions_(std::move(actions)), state_(justInstalled, kWindowsWording) {}

std::unique_ptr<TrayIcon> TrayIcon::create(AgentLog& log, bool justInstalled, TrayActions actions) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = RAZUVIZ_AGENT_WINDOW_CLASS;
  if (!RegisterClassExW(&windowClass)) return nullptr;
  std::unique_ptr<TrayIcon> tray(new TrayIcon(log, justInstalled, std::move(actions)));
  // A hidden top-level window: a message-only one would miss TaskbarCreated.
  tray->window_ = CreateWindowExW(0, RAZUVIZ_AGENT_WINDOW_CLASS, L"razuviz", WS_OVERLAPPED, 0, 0, 0,
                                  0, nullptr, nullptr, instance, tray.get());
  if (tray->window_ == nullptr) return nullptr;
  tray->taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  tray->loadIcons();
  tray->show();
  SetTimer(tray->window_, kClockTimer, kClockMilliseconds, nullptr);
  return tray;
}

TrayIcon::~TrayIcon() {
  if (window_ != nullptr && IsWindow(window_)) DestroyWindow(window_);
  if (icon_ != nullptr) DestroyIcon(icon_);
  if (attentionIcon_ != nullptr) DestroyIcon(attentionIcon_);
}

void TrayIcon::runMessages() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void TrayIcon::closeSoon() { PostMessageW(window_, kCloseMessage, 0, 0); }

LRESULT CALLBACK TrayIcon::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* tray = reinterpret_cast<TrayIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (tray == nullptr || tray->window_ != window) {
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return tray->handle(message, wParam, lParam);
}

LRESULT TrayIcon::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == taskbarCreated_) {  // Explorer started again, without our icon
    removeIcon();                    // one the taskbar still knew would make the add fail
    show();
    return 0;
  }
  switch (message) {
    case kIconMessage:
      if (UINT event = LOWORD(lParam);
          event == WM_CONTEXTMENU || event == NIN_SELECT || event == NIN_KEYSELECT) {
        showMenu({GET_X_LPARAM(wParam), GET_Y_LPARAM(wParam)});
      }
      return 0;
    case WM_COMMAND:
      command(LOWORD(wParam));
      return 0;
    case WM_TIMER:
    case kChangedMessage:
      changed();
      return 0;
    case WM_DPICHANGED:
    case WM_DISPLAYCHANGE:
    case WM_SETTINGCHANGE:
      loadIcons();
      refresh(true);
      return 0;
    case kCloseMessage:
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      removeIcon();
      KillTimer(window_, kClockTimer);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

void TrayIcon::loadIcons() {
  if (icon_ != nullptr) DestroyIcon(icon_);
  if (attentionIcon_ != nullptr) DestroyIcon(attentionIcon_);
  icon_ = loadIcon(IDI_RAZUVIZ);
  attentionIcon_ = loadIcon(IDI_RAZUVIZ_ATTENTION);
}

// Adds the icon; when the taskbar is not there yet, TaskbarCreated comes later.
void TrayIcon::show() {
  NOTIFYICONDATAW data = iconData(window_);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = icon_;
  copyField(data.szTip, "razuviz");
  if (!Shell_NotifyIconW(NIM_ADD, &data)) {
    log_.event(
        "agent: the notification area did not take the icon; it is added when the "
        "taskbar starts");
    return;
  }
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
  shown_ = true;
  log_.event("agent: icon added to the notification area");
  refresh(true);
}

void TrayIcon::removeIcon() {
  NOTIFYICONDATAW data = iconData(window_);
  Shell_NotifyIconW(NIM_DELETE, &data);
  shown_ = false;
}

bool TrayIcon::visible() {
  std::lock_guard lock(mu_);
  return shownForOthers_;
}

void TrayIcon::changed() {
  {
    std::lock_guard lock(mu_);
    state_.tick(localNow());
  }
  refresh(false);
}

void TrayIcon::refresh(bool force) {
  std::string tip;
  bool attention = false;
  std::vector<AgentNotice> notifications;
  {
    std::lock_guard lock(mu_);
    shownForOthers_ = shown_;
    tip = state_.tooltip();
    attention = state_.needsAttention();
    notifications = state_.takeNotifications();
  }
  if (shown_ && (force || tip != tip_ || attention != attention_)) {
    NOTIFYICONDATAW data = iconData(window_);
    data.uFlags = NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    data.hIcon = attention ? attentionIcon_ : icon_;
    copyField(data.szTip, tip);
    Shell_NotifyIconW(NIM_MODIFY, &data);
  }
  tip_ = tip;
  attention_ = attention;
  for (const AgentNotice& notification : notifications) notify(notification);
}

void TrayIcon::notify(const AgentNotice& notification) {
  if (notification.withdrawal) return withdraw(notification);
  std::string text = notification.text;
  for (char& c : text) c = c == '\n' ? ' ' : c;
  log_.event(format("agent: notification: %s: %s", notification.title, text));
  if (!shown_) return;
  NOTIFYICONDATAW data = iconData(window_);
  data.uFlags = NIF_INFO;
  copyField(data.szInfoTitle, notification.title);
  copyField(data.szInfo, notification.text);
  // Quiet time: no balloon while a game runs full screen or in presentation mode.
  data.dwInfoFlags = (notification.warning ? NIIF_WARNING : NIIF_INFO) | NIIF_RESPECT_QUIET_TIME;
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

// The balloon goes, if it still shows; the icon's "!" went with the state.
void TrayIcon::withdraw(const AgentNotice& notification) {
  log_.event(format("agent: notification withdrawn: %s", notification.title));
  if (!shown_) return;
  NOTIFYICONDATAW data = iconData(window_);
  data.uFlags = NIF_INFO;  // an empty text takes the balloon down
  Shell_NotifyIconW(NIM_MODIFY, &data);
}

void TrayIcon::showMenu(POINT at) {
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | MF_GRAYED, 0, platform::toWide(tip_).c_str());
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kTrayUploadNow, L"Upload now");
  AppendMenuW(menu, MF_STRING, paused_ ? kTrayResume : kTrayPause,
              paused_ ? L"Resume uploads" : L"Pause uploads");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kTrayOpenLog, L"Open log");
  AppendMenuW(menu, MF_STRING, kTrayOpenSaveFolder, L"Open save folder");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  UINT tick = actions_.startsAtLogOn() ? MF_CHECKED : MF_UNCHECKED;
  AppendMenuW(menu, MF_STRING | tick, kTrayStartAtLogOn, L"Start at log-on");
  UINT updates = actions_.installsUpdates() ? MF_CHECKED : MF_UNCHECKED;
  AppendMenuW(menu, MF_STRING | updates, kTrayInstallUpdates, L"Install updates automatically");
  AppendMenuW(menu, MF_STRING, kTrayCheckForUpdates, L"Check for updates");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  // Apart from "Upload now", which a player clicks often: it asks first.
  AppendMenuW(menu, MF_STRING, kTraySendAllAgain, L"Send all runs again");
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING, kTrayQuit, L"Quit");
  // Without the foreground the menu would not close when the player clicks elsewhere.
  SetForegroundWindow(window_);
  UINT align = GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
  TrackPopupMenuEx(menu, align | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, at.x, at.y, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
  DestroyMenu(menu);
}

void TrayIcon::command(unsigned id) {
  switch (id) {
    case kTrayUploadNow:
      paused_ = false;
      actions_.uploadNow();
      break;
    case kTraySendAllAgain:
      // It asks first; uploads resume only when the player says yes.
      if (actions_.sendAllAgain()) paused_ = false;
      break;
    case kTrayPause:
      paused_ = true;
      actions_.pause();
      break;
    case kTrayResume:
      paused_ = false;
      actions_.resume();
      break;
    case kTrayOpenLog:
      actions_.openLog();
      break;
    case kTrayOpenSaveFolder:
      actions_.openSaveFolder();
      break;
    case kTrayStartAtLogOn:
      actions_.toggleStartAtLogOn();
      break;
    case kTrayCheckForUpdates:
      actions_.checkForUpdates();
      break;
    case kTrayInstallUpdates:
      actions_.toggleInstallUpdates();
      break;
    case kTrayQuit:
      actions_.quit();
      break;
    case kTrayShowMenu: {
      POINT at{};
      GetCursorPos(&at);
      showMenu(at);
      break;
    }
    default:
      break;
  }
}

void TrayIcon::started() {
  update([this](AgentState& state) {
    state.razuvizStarted(localNow());
    passWatch_.started();
  });
}

void TrayIcon::output(std::string_view line) {
  update([this, line](AgentState& state) {
    state.see(line);
    passWatch_.see(line);
  });
}

void TrayIcon::ended(ExitVerdict verdict, const std::string& refusal) {
  update([&](AgentState& state) {
    state.razuvizEnded(verdict, refusal);
    passWatch_.ended();
  });
}

void TrayIcon::restarting(Duration pause) {
  update([pause](AgentState& state) {
    state.restartingAt(localNow() + std::chrono::duration_cast<std::chrono::seconds>(pause));
  });
}

void TrayIcon::paused() {
  update([this](AgentState& state) {
    state.paused();
    passWatch_.ended();  // stopped for the pause: no pass runs until it resumes
  });
}

void TrayIcon::cannotStart(const std::string& why) {
  update([&why](AgentState& state) { state.cannotStart(why); });
}

void TrayIcon::tell(const AgentNotice& notification) {
  update([&notification](AgentState& state) { state.tell(notification); });
}

bool TrayIcon::passRunning() {
  std::lock_guard lock(mu_);
  return passWatch_.running(localNow());
}

void TrayIcon::update(const std::function<void(AgentState&)>& change) {
  {
    std::lock_guard lock(mu_);
    change(state_);
  }
  PostMessageW(window_, kChangedMessage, 0, 0);
}
