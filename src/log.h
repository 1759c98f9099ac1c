// The one logger: lines on standard error behind the local date and time.
#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "format.h"

// "YYYY/MM/DD hh:mm:ss " + message, with a line feed added when the message
// does not end with one. Inner line breaks stay as they are.
std::string logLine(const std::tm& local, std::string_view message);

// Writes one line to standard error in a single write.
void logMessage(std::string_view message);

// Tests catch the messages (without the time prefix) instead; nullptr restores
// standard error.
using LogCapture = void (*)(std::string_view message, void* context);
void setLogCapture(LogCapture capture, void* context);

template <typename... Args>
void logf(std::string_view fmt, const Args&... args) {
  logMessage(format(fmt, args...));
}
