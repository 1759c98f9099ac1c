// The log caught for a test: while a LogCapture lives, messages (without the time prefix) go to
// its sink in place of standard error, for the test to read there.
#pragma once

#include "log.h"

// The newest capture wins, and the one before it is back when it ends.
class LogCapture {
 public:
  explicit LogCapture(LogSink sink);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

 private:
  LogSink previous_;
};
