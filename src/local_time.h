// Local wall-clock time to the second, the scale of the times in a log line: a
// calendar date and time of day on <chrono>'s local clock, with no time zone in
// it (the C++ libraries of the toolchains here have none), so that times read
// from lines and the clock compare and subtract.
#pragma once

#include <chrono>
#include <ctime>
#include <optional>

// A local wall-clock time to the second, counted from 1970-01-01 00:00 (local).
using LocalSeconds = std::chrono::local_seconds;

// A calendar date and time of day on that scale; nullopt for a date that
// does not exist.
std::optional<LocalSeconds> localSeconds(int year, unsigned month, unsigned day, int hour,
                                         int minute, int second);
// The same for a broken-down local time (the fields a log line's time has).
std::optional<LocalSeconds> localSeconds(const std::tm& local);
