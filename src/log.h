// The one logger: lines on standard error behind the local date and time.
#pragma once

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "format.h"

// "YYYY/MM/DD hh:mm:ss " + message, with a line feed added when the message
// does not end with one. Inner line breaks stay as they are.
std::string logLine(const std::tm& local, std::string_view message);

// The message of a line that logLine made, without its time and line feed;
// nullopt for a line that does not start with the time.
std::optional<std::string_view> logLineMessage(std::string_view line);

// The date and time a line that logLine made begins with, in the fields
// logLine writes (year, month, day, hour, minute, second; the others zero);
// nullopt for a line that does not start with the time. The date is not
// checked.
std::optional<std::tm> logLineLocalTime(std::string_view line);

// Writes one line to standard error in a single write; with a sink set (setLogSink), hands it
// the message instead.
void logMessage(std::string_view message);

// Where messages go in place of standard error, without the time prefix.
using LogSink = std::function<void(std::string_view message)>;

// Sends every message to `sink` from now on (an empty one: to standard error again) and hands
// back the sink it replaces, for the caller to put back.
LogSink setLogSink(LogSink sink);

template <typename... Args>
void logf(std::string_view fmt, const Args&... args) {
  logMessage(format(fmt, args...));
}
