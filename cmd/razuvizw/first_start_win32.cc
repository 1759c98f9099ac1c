#include "first_start_win32.h"

#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include <algorithm>
#include <cwctype>
#include <tuple>
#include <utility>

#include "agent_resources.h"
#include "first_start_resources.h"
#include "format.h"
#include "platform.h"
#include "platform_win32.h"

namespace {

// What the dialog procedure works with: DialogBoxParamW hands it over once,
// DWLP_USER keeps it for the messages after.
struct DialogState {
  const FirstStartChoice* initial;
  const FirstStartRefusal* refusal;
  std::optional<FirstStartChoice> chosen;
  std::wstring warnedSaveRoot;  // a missing folder the player was told of once
};

// The longest path Windows has, in characters.
constexpr DWORD kLongestPath = 32'768;

std::wstring controlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  int length = GetWindowTextW(control, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(length, 0)));
  return text;
}

// Read from the controls at OK, never from a copy kept while typing: what
// they hold then is the choice, whoever put it there.
FirstStartChoice readChoice(HWND dialog) {
  return {controlText(dialog, IDC_FIRST_START_NICKNAME),
          controlText(dialog, IDC_FIRST_START_SAVE_ROOT),
          IsDlgButtonChecked(dialog, IDC_FIRST_START_AT_LOG_ON) == BST_CHECKED};
}

bool isBlank(std::wstring_view text) {
  return std::ranges::all_of(text, [](wchar_t c) { return std::iswspace(c) != 0; });
}

// Owned by the dialog, so that it stays in front and the dialog waits for it.
void showOver(HWND dialog, std::string_view text, UINT icon) {
  MessageBoxW(dialog, platform::toWide(text).c_str(), L"razuviz", MB_OK | icon);
}

void focusControl(HWND dialog, int id) {
  SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(dialog, id)), TRUE);
}

// A refused choice keeps the dialog open with everything the player typed.
void acceptOrRefuse(HWND dialog, DialogState& state) {
  FirstStartChoice choice = readChoice(dialog);
  if (isBlank(choice.nickname)) {
    showOver(dialog, "Enter a nickname: the scoring service lists your runs under it.",
             MB_ICONWARNING);
    focusControl(dialog, IDC_FIRST_START_NICKNAME);
    return;
  }
  if (std::string text = (*state.refusal)(choice); !text.empty()) {
    showOver(dialog, text, MB_ICONERROR);
    return;
  }
  // A typing error, or a game that has not saved yet: OK again keeps it.
  if (!choice.saveRoot.empty() && choice.saveRoot != state.warnedSaveRoot &&
      !platform::isDirectory(platform::toUTF8(choice.saveRoot))) {
    state.warnedSaveRoot = choice.saveRoot;
    showOver(dialog,
             format("The save folder %s does not exist. Brindlemoor makes it when it saves its "
                    "first run: check the folder, or press OK again to keep it.",
                    platform::toUTF8(choice.saveRoot)),
             MB_ICONWARNING);
    focusControl(dialog, IDC_FIRST_START_SAVE_ROOT);
    return;
  }
  state.chosen = std::move(choice);
  EndDialog(dialog, IDOK);
}

// Opens the folder picker on the folder typed so far.
int CALLBACK selectTypedFolder(HWND picker, UINT message, LPARAM /*param*/, LPARAM folder) {
  if (message == BFFM_INITIALIZED && folder != 0) {
    SendMessageW(picker, BFFM_SETSELECTIONW, TRUE, folder);
  }
  return 0;
}

// The folder the player picks; empty when they cancel.
std::wstring pickFolder(HWND owner, const std::wstring& typed) {
  // The picker's resizable form (BIF_NEWDIALOGSTYLE) needs COM on this thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.lpszTitle = L"Brindlemoor's save folder:";
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = selectTypedFolder;
  info.lParam = typed.empty() ? 0 : reinterpret_cast<LPARAM>(typed.c_str());
  std::wstring path;
  if (PIDLIST_ABSOLUTE picked = SHBrowseForFolderW(&info); picked != nullptr) {
    // Not SHGetPathFromIDListW: it stops at MAX_PATH.
    path.assign(kLongestPath, L'\0');
    bool named = SHGetPathFromIDListEx(picked, path.data(), kLongestPath, GPFIDL_DEFAULT);
    path.resize(named ? path.find(L'\0') : 0);
    CoTaskMemFree(picked);
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return path;
}

void browse(HWND dialog) {
  std::wstring folder = pickFolder(dialog, controlText(dialog, IDC_FIRST_START_SAVE_ROOT));
  if (!folder.empty()) SetDlgItemTextW(dialog, IDC_FIRST_START_SAVE_ROOT, folder.c_str());
}

// razuviz's own icon in the title bar and on the taskbar button.
void setIcon(HWND dialog) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  for (auto [which, width, height] : {std::tuple{WPARAM{ICON_SMALL}, SM_CXSMICON, SM_CYSMICON},
                                      std::tuple{WPARAM{ICON_BIG}, SM_CXICON, SM_CYICON}}) {
    HANDLE icon = LoadImageW(instance, MAKEINTRESOURCEW(IDI_RAZUVIZ), IMAGE_ICON,
                             GetSystemMetrics(width), GetSystemMetrics(height), LR_SHARED);
    SendMessageW(dialog, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
  }
}

void fillIn(HWND dialog, const FirstStartChoice& initial) {
  setIcon(dialog);
  SetDlgItemTextW(dialog, IDC_FIRST_START_NICKNAME, initial.nickname.c_str());
  SetDlgItemTextW(dialog, IDC_FIRST_START_SAVE_ROOT, initial.saveRoot.c_str());
  CheckDlgButton(dialog, IDC_FIRST_START_AT_LOG_ON,
                 initial.startAtLogOn ? BST_CHECKED : BST_UNCHECKED);
  SetFocus(GetDlgItem(dialog, IDC_FIRST_START_NICKNAME));
}

INT_PTR CALLBACK firstStartProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    fillIn(dialog, *reinterpret_cast<DialogState*>(lParam)->initial);
    return FALSE;  // the focus is set
  }
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED || state == nullptr) return FALSE;
  // Enter is IDOK, Esc and the close box are IDCANCEL.
  switch (LOWORD(wParam)) {
    case IDOK:
      acceptOrRefuse(dialog, *state);
      return TRUE;
    case IDCANCEL:
      EndDialog(dialog, IDCANCEL);
      return TRUE;
    case IDC_FIRST_START_BROWSE:
      browse(dialog);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

Result<std::optional<FirstStartChoice>> askFirstStart(const FirstStartChoice& initial,
                                                      const FirstStartRefusal& refusal) {
  DialogState state{&initial, &refusal, std::nullopt, {}};
  INT_PTR ended = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_FIRST_START),
                                  nullptr, firstStartProc, reinterpret_cast<LPARAM>(&state));
  // EndDialog's values are IDOK and IDCANCEL; 0 and -1 are failures.
  if (ended <= 0) return platform::lastSystemError("show the set-up window");
  return std::move(state.chosen);
}
