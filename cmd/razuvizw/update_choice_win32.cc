#include "update_choice_win32.h"

#include <windows.h>

#include "agent_log_win32.h"
#include "cleaned_folder.h"
#include "format.h"
#include "platform.h"
#include "platform_win32.h"
#include "supervisor_win32.h"

namespace {

constexpr const wchar_t* kSettingsKey = L"Software\\razuviz";
constexpr const wchar_t* kInstallUpdatesValue = L"InstallUpdates";
constexpr const wchar_t* kUninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\razuviz";

std::wstring registryText(const wchar_t* key, const wchar_t* value) {
  wchar_t text[MAX_PATH * 2] = {};
  DWORD size = sizeof text - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, text, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return text;
}

std::wstring setupFolder() {
  std::wstring installed = registryText(kUninstallKey, L"InstallLocation");
  if (!installed.empty()) return installed;
  std::string local = platform::getEnv("LOCALAPPDATA").value_or("");
  return local.empty() ? std::wstring() : platform::toWide(local) + L"\\Programs\\razuviz";
}

}  // namespace

bool installsUpdatesAutomatically() {
  DWORD on = 1;
  DWORD size = sizeof on;
  if (RegGetValueW(HKEY_CURRENT_USER, kSettingsKey, kInstallUpdatesValue, RRF_RT_REG_DWORD, nullptr,
                   &on, &size) != ERROR_SUCCESS) {
    return true;
  }
  return on != 0;
}

Status setInstallsUpdatesAutomatically(bool on) {
  DWORD value = on ? 1 : 0;
  LSTATUS done = RegSetKeyValueW(HKEY_CURRENT_USER, kSettingsKey, kInstallUpdatesValue, REG_DWORD,
                                 &value, sizeof value);
  if (done != ERROR_SUCCESS) {
    return errorf("razuviz could not keep the choice of updates: %s",
                  platform::systemMessage(static_cast<int>(done)));
  }
  return {};
}

bool isSetupCopy() {
  std::string here = platform::toUTF8(agentFolder());
  std::string setup = platform::toUTF8(setupFolder());
  return !setup.empty() && isInsideFolder(here, setup) && isInsideFolder(setup, here);
}

std::wstring updatesFolder() {
  std::wstring base = agentLogFolder();
  if (base.empty()) return {};
  std::wstring folder = base + L"\\updates";
  CreateDirectoryW(folder.c_str(), nullptr);  // already there is fine
  return folder;
}
