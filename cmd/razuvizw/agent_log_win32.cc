#include "agent_log_win32.h"

#include <shlobj.h>

#include <algorithm>
#include <charconv>
#include <utility>

#include "agent_banner.h"
#include "log.h"
#include "platform.h"
#include "platform_win32.h"

AgentLog::AgentLog(std::wstring path, int64_t limit) : path_(std::move(path)), limit_(limit) {}

Result<platform::UniqueHandle> AgentLog::open() {
  // Opened for every write, appending, with every kind of sharing: each
  // process (the agent, -install, -stop, a second start) writes to the file
  // that is razuviz.log now, also just after another one rotated it, and a
  // rotation renames the file under a reader.
  platform::UniqueHandle file(CreateFileW(path_.c_str(), FILE_APPEND_DATA,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return platform::lastSystemError("open " + platform::toUTF8(path_));
  return file;
}

Status AgentLog::writable() {
  std::lock_guard<std::mutex> lock(mu_);
  Result<platform::UniqueHandle> file = open();
  if (!file) return file.error();
  return Status();
}

void AgentLog::writeLines(std::string_view lines) {
  std::lock_guard<std::mutex> lock(mu_);
  if (writeLocked(lines) <= limit_) return;
  rotateLocked();
  if (!banner_.empty()) writeLocked(logLine(platform::localTime(), banner_));
}

int64_t AgentLog::writeLocked(std::string_view lines) {
  Result<platform::UniqueHandle> file = open();
  if (!file) return -1;  // nowhere to say it; the uploads go on
  DWORD written = 0;
  WriteFile(file->get(), lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
  LARGE_INTEGER size{};
  return GetFileSizeEx(file->get(), &size) ? size.QuadPart : -1;
}

void AgentLog::event(std::string_view message) {
  writeLines(logLine(platform::localTime(), message));
}

void AgentLog::setBanner(const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(mu_);
    banner_ = message;
  }
  event(message);
}

void AgentLog::rotateLocked() {
  auto numbered = [this](int n) { return path_ + L"." + std::to_wstring(n); };
  for (int n = kOldFiles; n > 1; --n) {
    MoveFileExW(numbered(n - 1).c_str(), numbered(n).c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  MoveFileExW(path_.c_str(), numbered(1).c_str(), MOVEFILE_REPLACE_EXISTING);
}

namespace {

// A log file is at most its limit and a line; the tail is enough beyond that.
constexpr int64_t kMostRead = int64_t{16} << 20;

std::string fileTail(const std::wstring& path) {
  platform::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!file || !GetFileSizeEx(file.get(), &size)) return {};
  LARGE_INTEGER start{};
  start.QuadPart = std::max<int64_t>(size.QuadPart - kMostRead, 0);
  if (!SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN)) return {};
  std::string text(static_cast<size_t>(size.QuadPart - start.QuadPart), '\0');
  DWORD got = 0;
  if (!ReadFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &got, nullptr)) return {};
  text.resize(got);
  return text;
}

}  // namespace

std::optional<std::string> previousAgentVersion(const std::wstring& path) {
  for (int n = 0; n <= AgentLog::kOldFiles; ++n) {
    std::wstring file = n == 0 ? path : path + L"." + std::to_wstring(n);
    if (auto version = lastBannerVersion(fileTail(file))) return version;
  }
  return std::nullopt;
}

std::wstring agentLogFolder() {
  std::wstring base;
  if (auto local = platform::getEnv("LOCALAPPDATA"); local && !local->empty()) {
    base = platform::toWide(*local);
  } else {
    PWSTR known = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known) == S_OK) base = known;
    CoTaskMemFree(known);
  }
  if (base.empty()) return {};
  std::wstring folder = base + L"\\razuviz";
  CreateDirectoryW(folder.c_str(), nullptr);  // already there is fine
  return folder;
}

int64_t agentLogLimit() {
  auto text = platform::getEnv("RAZUVIZ_AGENT_LOG_LIMIT");
  if (!text) return AgentLog::kDefaultLimit;
  const std::string& digits = *text;
  const char* last = digits.data() + digits.size();
  int64_t limit = 0;
  auto [end, ec] = std::from_chars(digits.data(), last, limit);
  if (ec != std::errc() || end != last || limit <= 0) {
    return AgentLog::kDefaultLimit;
  }
  return limit;
}
