// Local wall-clock time as whole seconds, the scale of the times in a log
// line: a calendar date and time of day counted from 1970-01-01 00:00 local,
// with no time zone in it (the C++ libraries of the toolchains here have
// none), so that times read from lines and the clock compare and subtract.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

// Seconds of local wall-clock time since 1970-01-01 00:00 (local).
using LocalSeconds = int64_t;

// A calendar date and time of day on that scale; nullopt for a date that
// does not exist.
std::optional<LocalSeconds> localSeconds(int year, unsigned month, unsigned day, int hour,
                                         int minute, int second);
// The same for a broken-down local time (the fields a log line's time has).
std::optional<LocalSeconds> localSeconds(const std::tm& local);
