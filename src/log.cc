#include "log.h"

#include <cstdio>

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
LogCapture captureFn = nullptr;
void* captureContext = nullptr;
}  // namespace

void setLogCapture(LogCapture capture, void* context) {
  captureFn = capture;
  captureContext = context;
}

void logMessage(std::string_view message) {
  if (captureFn) {
    captureFn(message, captureContext);
    return;
  }
  platform::writeStderr(logLine(platform::localTime(), message));
}
