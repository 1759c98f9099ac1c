#include "log.h"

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

std::optional<std::string_view> logLineMessage(std::string_view line) {
  static constexpr std::string_view kShape = "0000/00/00 00:00:00 ";
  if (line.size() < kShape.size()) return std::nullopt;
  for (size_t i = 0; i < kShape.size(); ++i) {
    bool digitWanted = kShape[i] == '0';
    if (digitWanted != isASCIIDigit(line[i]) || (!digitWanted && line[i] != kShape[i])) {
      return std::nullopt;
    }
  }
  line.remove_prefix(kShape.size());
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  return line;
}

namespace {
LogCapture* activeCapture = nullptr;
}  // namespace

LogCapture::LogCapture(Sink sink) : sink_(std::move(sink)), previous_(activeCapture) {
  activeCapture = this;
}

LogCapture::~LogCapture() { activeCapture = previous_; }

void logMessage(std::string_view message) {
  if (activeCapture) {
    activeCapture->sink_(message);
    return;
  }
  platform::writeStderr(logLine(platform::localTime(), message));
}
