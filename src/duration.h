// Durations: std::chrono nanoseconds (a signed 64-bit count), read and printed
// in the program's fixed syntax ("1h30m", "1.5µs", "-2m0s", "0s").
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

using Duration = std::chrono::nanoseconds;

constexpr Duration kNanosecond{1};
constexpr Duration kMicrosecond = 1000 * kNanosecond;
constexpr Duration kMillisecond = 1000 * kMicrosecond;
constexpr Duration kSecond = 1000 * kMillisecond;
constexpr Duration kMinute = 60 * kSecond;
constexpr Duration kHour = 60 * kMinute;

// nullopt for anything malformed, including totals beyond the 64-bit range.
std::optional<Duration> parseDuration(std::string_view text);

std::string formatDuration(Duration d);
