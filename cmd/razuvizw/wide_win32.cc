#include "wide_win32.h"

#include "platform.h"

std::wstring modulePath() {
  // MAX_PATH is not a limit: grow until the name fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return {};
    if (size < path.size()) {
      path.resize(size);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::wstring folderOf(std::wstring_view path) {
  size_t slash = path.find_last_of(L"\\/");
  if (slash == std::wstring_view::npos) return L".";
  return std::wstring(path.substr(0, slash));
}

std::optional<std::wstring> environmentVariable(const wchar_t* name) {
  DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  size = GetEnvironmentVariableW(name, value.data(), size);
  if (size == 0 || size >= value.size()) return std::nullopt;
  value.resize(size);
  return value;
}

std::string errorText(std::string_view what, DWORD code) {
  // The platform layer's form: "<op> <path>: <message>"; the path is empty.
  std::string text = platform::systemError(what, "", static_cast<int>(code)).message();
  size_t doubled = text.find(" : ");
  if (doubled != std::string::npos) text.erase(doubled, 1);
  return text;
}

std::string lastErrorText(std::string_view what) { return errorText(what, GetLastError()); }
