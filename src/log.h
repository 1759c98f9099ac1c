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

// Writes one line to standard error in a single write.
void logMessage(std::string_view message);

// While one lives, messages (without the time prefix) go to its sink instead
// of standard error; tests read them there. The newest capture wins, and the
// one before it is back when it ends.
class LogCapture {
 public:
  using Sink = std::function<void(std::string_view message)>;
  explicit LogCapture(Sink sink);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  friend void logMessage(std::string_view message);
  Sink sink_;
  LogCapture* previous_;
};

template <typename... Args>
void logf(std::string_view fmt, const Args&... args) {
  logMessage(format(fmt, args...));
}
