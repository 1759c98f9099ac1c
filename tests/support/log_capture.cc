#include "log_capture.h"

#include <utility>

LogCapture::LogCapture(LogSink sink) : previous_(setLogSink(std::move(sink))) {}

LogCapture::~LogCapture() { setLogSink(std::move(previous_)); }
