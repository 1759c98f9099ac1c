#include "autostart_win32.h"

#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include "format.h"
#include "platform.h"
#include "report_win32.h"

namespace {
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunValue = L"razuviz";
// Task Manager's "Startup apps" page keeps its on/off mark of the Run value here.
constexpr const wchar_t* kApprovedKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The Run value's command line as registered; nullopt when there is none.
std::optional<std::wstring> registeredAutostart() {
  DWORD bytes = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, nullptr,
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, kRunValue, RRF_RT_REG_SZ, nullptr, value.data(),
                   &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  value.resize(wcsnlen(value.c_str(), value.size()));
  return value;
}

}  // namespace

Status registerAutostart(const std::wstring& commandLine) {
  HKEY key = nullptr;
  LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                               &key, nullptr);
  if (rc != ERROR_SUCCESS) {
    return errorf("razuviz could not be set to start at log-on: %w",
                  platform::systemError("open the Run key", rc));
  }
  auto bytes = static_cast<DWORD>((commandLine.size() + 1) * sizeof(wchar_t));
  rc = RegSetValueExW(key, kRunValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(commandLine.c_str()),
                      bytes);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) {
    return errorf("razuviz could not be set to start at log-on: %w",
                  platform::systemError("write the Run value", rc));
  }
  return Status();
}

Status unregisterAutostart() {
  LSTATUS rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, kRunValue);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    return errorf("razuviz could not be removed from log-on: %w",
                  platform::systemError("remove the Run value", rc));
  }
  return clearStartupApproval();
}

Status clearStartupApproval() {
  LSTATUS rc = RegDeleteKeyValueW(HKEY_CURRENT_USER, kApprovedKey, kRunValue);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) {
    return errorf("razuviz could not be removed from log-on: %w",
                  platform::systemError("remove the StartupApproved value", rc));
  }
  return Status();
}

bool startupTurnedOff() {
  BYTE mark[64];
  DWORD bytes = sizeof mark;
  if (RegGetValueW(HKEY_CURRENT_USER, kApprovedKey, kRunValue, RRF_RT_REG_BINARY, nullptr, mark,
                   &bytes) != ERROR_SUCCESS ||
      bytes == 0) {
    return false;
  }
  // 0x02 and 0x06 mark it on, 0x03 (Task Manager's "Disable") off: the low bit.
  return (mark[0] & 1) != 0;
}

std::string registeredLine(std::wstring_view program, const std::vector<std::wstring>& options) {
  return format("agent: registered to start at log-on: %s", shownCommandLine(program, options));
}

std::optional<Registration> registration() {
  auto commandLine = registeredAutostart();
  if (!commandLine) return std::nullopt;
  Registration registered;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(commandLine->c_str(), &count);
  for (int i = 0; argv != nullptr && i < count; ++i) {
    if (i == 0) {
      registered.program = argv[0];
    } else {
      registered.options.emplace_back(argv[i]);
    }
  }
  LocalFree(argv);
  return registered;
}
