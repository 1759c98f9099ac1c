#include "log.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include "ascii.h"
#include "platform.h"

std::string logLine(const std::tm& local, std::string_view message) {
  char prefix[80];  // fits any int fields, which keeps -Wformat-truncation quiet
  std::snprintf(prefix, sizeof prefix, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string line(prefix);
  line.reserve(line.size() + message.size() + 1);
  line += message;
  if (message.empty() || message.back() != '\n') line += '\n';
  return line;
}

namespace {

// The time in front of every line: digits where the shape has '0'.
constexpr std::string_view kShape = "0000/00/00 00:00:00 ";

bool startsWithTime(std::string_view line) {
  if (line.size() < kShape.size()) return false;
  for (size_t i = 0; i < kShape.size(); ++i) {
    bool digitWanted = kShape[i] == '0';
    if (digitWanted != isASCIIDigit(line[i]) || (!digitWanted && line[i] != kShape[i])) {
      return false;
    }
  }
  return true;
}

// The digits of the time's field at `at`, `size` of them.
int timeField(std::string_view line, size_t at, size_t size) {
  int value = 0;
  for (char c : line.substr(at, size)) value = value * 10 + (c - '0');
  return value;
}

}  // namespace

std::optional<std::string_view> logLineMessage(std::string_view line) {
  if (!startsWithTime(line)) return std::nullopt;
  line.remove_prefix(kShape.size());
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

std::optional<std::tm> logLineLocalTime(std::string_view line) {
  if (!startsWithTime(line)) return std::nullopt;
  std::tm local{};
  local.tm_year = timeField(line, 0, 4) - 1900;
  local.tm_mon = timeField(line, 5, 2) - 1;
  local.tm_mday = timeField(line, 8, 2);
  local.tm_hour = timeField(line, 11, 2);
  local.tm_min = timeField(line, 14, 2);
  local.tm_sec = timeField(line, 17, 2);
  return local;
}

namespace {

// Empty while messages go to standard error.
LogSink& activeSink() {
  static LogSink sink;
  return sink;
}

}  // namespace

LogSink setLogSink(LogSink sink) { return std::exchange(activeSink(), std::move(sink)); }

void logMessage(std::string_view message) {
  if (const LogSink& sink = activeSink()) {
    sink(message);
    return;
  }
  platform::writeStderr(logLine(platform::localTime(std::chrono::system_clock::now()), message));
}
