#include "start_place_win32.h"

#include <windows.h>
// After windows.h.
#include <shlobj.h>

#include "platform.h"
#include "platform_win32.h"
#include "supervisor_win32.h"

namespace {

// The long form: %TEMP% often holds 8.3 names (C:\Users\ADA~1\...).
std::string longPath(const std::wstring& path) {
  std::wstring out(32'768, L'\0');
  DWORD length = GetLongPathNameW(path.c_str(), out.data(), static_cast<DWORD>(out.size()));
  if (length == 0 || length >= out.size()) return platform::toUTF8(path);
  out.resize(length);
  return platform::toUTF8(out);
}

std::string temporaryFolder() {
  std::wstring path(MAX_PATH + 1, L'\0');
  DWORD length = GetTempPathW(static_cast<DWORD>(path.size()), path.data());
  if (length == 0 || length > path.size()) return {};
  path.resize(length);
  return longPath(path);
}

std::string downloadsFolder() {
  PWSTR known = nullptr;
  std::string folder;
  if (SHGetKnownFolderPath(FOLDERID_Downloads, 0, nullptr, &known) == S_OK) {
    folder = longPath(known);
  }
  CoTaskMemFree(known);
  return folder;
}

}  // namespace

StartPlace startPlace() {
  std::string self = longPath(platform::modulePath());
  std::string temp = temporaryFolder();
  std::string downloads = downloadsFolder();
  CleanedBy kind = cleanedBy(self, temp, downloads);
  std::string cleaned = kind == CleanedBy::kTemporaryFolder ? temp : downloads;
  while (cleaned.ends_with('\\')) cleaned.pop_back();
  return {kind, cleanedFolderText(kind, platform::toUTF8(agentFolder()), cleaned)};
}
