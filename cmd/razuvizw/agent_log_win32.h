// The agent's log file, %LOCALAPPDATA%\razuviz\razuviz.log: razuviz.exe's
// lines as they come and the agent's own events, in razuviz's line format.
// Every run of razuvizw.exe (the agent, -install, -stop, a second start)
// appends to it; it is rotated by size only, never because something started:
// when it passes its limit razuviz.log becomes razuviz.log.1, .1 becomes .2
// and so on to .4, and the old .4 goes, so five files are kept (the log and
// four old ones) and the log never takes much more than five times the limit.
// A file begun at the size limit starts with the agent's banner (its version
// and razuviz's options), so that every file says what runs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "platform_win32.h"

class AgentLog {
 public:
  static constexpr int64_t kDefaultLimit = int64_t{1} << 20;  // 1 MiB
  static constexpr int kOldFiles = 4;

  // `path` is the log file; its folder must exist.
  AgentLog(std::wstring path, int64_t limit);
  AgentLog(const AgentLog&) = delete;
  AgentLog& operator=(const AgentLog&) = delete;

  const std::wstring& path() const { return path_; }

  // Writes whole lines in one write, then rotates when the file is past the
  // limit. Several threads and agents may write at once.
  void writeLines(std::string_view lines);
  // One event of the agent, behind the local time like razuviz's own lines.
  // A command line goes in as shownCommandLine makes it (no passwords).
  void event(std::string_view message);
  // Writes the banner as an event now, and again at the top of every file
  // begun when the log passes its limit.
  void setBanner(const std::string& message);
  // Whether lines reach the file; the cause when they cannot (a missing or
  // read-only folder, a folder in the file's way). The agent goes on without it.
  Status writable();

 private:
  // The file, opened to append; the cause when it cannot be.
  Result<platform::UniqueHandle> open();
  // The file's size after the write; -1 when it could not be written.
  int64_t writeLocked(std::string_view lines);
  void rotateLocked();

  std::wstring path_;
  int64_t limit_;
  std::string banner_;  // empty for none
  std::mutex mu_;
};

// The version of the agent that wrote the latest banner in the log at `path`
// or, when it has none, in its older files; nullopt when none has one.
std::optional<std::string> previousAgentVersion(const std::wstring& path);

// %LOCALAPPDATA%\razuviz, made when missing; empty when no folder is known.
std::wstring agentLogFolder();

// The size limit: RAZUVIZ_AGENT_LOG_LIMIT (bytes) when set, for the tests,
// which need not write 1 MiB to see a rotation; else kDefaultLimit.
int64_t agentLogLimit();
