#include "duration.h"

#include <array>

#include "ascii.h"

namespace {

// Magnitudes are unsigned so that the most negative duration's fits.
using Magnitude = uint64_t;

// The magnitude of the most negative duration; anything above it overflows on
// either side.
constexpr Magnitude kMagnitudeLimit = Magnitude{1} << 63;
constexpr Magnitude kOverflow = kMagnitudeLimit + 1;

// A unit's size in nanoseconds, as a magnitude.
constexpr Magnitude magnitude(Duration unit) { return static_cast<Magnitude>(unit.count()); }

std::optional<Duration> unitNanoseconds(std::string_view unit) {
  struct Unit {
    std::string_view name;
    Duration size;
  };
  static constexpr std::array<Unit, 8> kUnits{{
      {"ns", kNanosecond},
      {"us", kMicrosecond},
      {"\u00b5s", kMicrosecond},  // micro sign
      {"\u03bcs", kMicrosecond},  // Greek small letter mu
      {"ms", kMillisecond},
      {"s", kSecond},
      {"m", kMinute},
      {"h", kHour},
  }};
  for (const Unit& u : kUnits) {
    if (u.name == unit) return u.size;
  }
  return std::nullopt;
}

// Consumes one number-and-unit group from the front of text and returns its
// value in nanoseconds, with the fraction truncated, or nullopt when the group
// is malformed. A value beyond kMagnitudeLimit is kOverflow, which is enough
// for the caller to see the overflow; no step can wrap around.
std::optional<Magnitude> takeGroup(std::string_view& text) {
  size_t i = 0;
  Magnitude whole = 0;
  size_t wholeDigits = 0;
  for (; i < text.size() && isASCIIDigit(text[i]); ++i, ++wholeDigits) {
    auto digit = static_cast<Magnitude>(text[i] - '0');
    whole = whole > (kMagnitudeLimit - digit) / 10 ? kOverflow : whole * 10 + digit;
  }
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    size_t start = ++i;
    while (i < text.size() && isASCIIDigit(text[i])) ++i;
    fraction = text.substr(start, i - start);
  }
  if (wholeDigits == 0 && fraction.empty()) return std::nullopt;

  size_t unitStart = i;
  while (i < text.size() && !isASCIIDigit(text[i]) && text[i] != '.') ++i;
  std::optional<Duration> unit = unitNanoseconds(text.substr(unitStart, i - unitStart));
  if (!unit) return std::nullopt;
  text.remove_prefix(i);

  Magnitude unitSize = magnitude(*unit);
  if (whole > kMagnitudeLimit / unitSize) return kOverflow;
  // floor(unit * 0.d1d2...dk) computed from the last digit inwards: each step
  // divides by ten, and flooring at every step gives the same result as
  // flooring once at the end, so any number of digits stays exact. Every step
  // stays below ten units, far inside 64 bits.
  Magnitude fractional = 0;
  for (size_t k = fraction.size(); k-- > 0;) {
    fractional = (static_cast<Magnitude>(fraction[k] - '0') * unitSize + fractional) / 10;
  }
  return whole * unitSize + fractional;
}

// Appends "." and the `digits` low-order decimal digits of fraction with the
// trailing zeros dropped; nothing when the fraction is zero.
void appendFraction(std::string& out, uint64_t fraction, size_t digits) {
  if (fraction == 0) return;
  std::string text(digits, '0');
  for (size_t k = digits; k-- > 0;) {
    text[k] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  text.erase(text.find_last_not_of('0') + 1);
  out += '.';
  out += text;
}

}  // namespace

std::optional<Duration> parseDuration(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text == "0") return Duration::zero();
  if (text.empty()) return std::nullopt;

  Magnitude total = 0;
  while (!text.empty()) {
    std::optional<Magnitude> group = takeGroup(text);
    if (!group || *group > kMagnitudeLimit - total) return std::nullopt;
    total += *group;
  }
  if (negative) {
    // Negating in unsigned arithmetic reaches -2^63 without signed overflow.
    return Duration{static_cast<Duration::rep>(0 - total)};
  }
  if (total == kMagnitudeLimit) return std::nullopt;
  return Duration{static_cast<Duration::rep>(total)};
}

namespace {

// A magnitude under a second, in the largest unit that keeps a whole part.
std::string formatUnderASecond(uint64_t u) {
  std::string out;
  if (u < magnitude(kMicrosecond)) {
    out += std::to_string(u);
    out += "ns";
  } else if (u < magnitude(kMillisecond)) {
    out += std::to_string(u / magnitude(kMicrosecond));
    appendFraction(out, u % magnitude(kMicrosecond), 3);
    out += "\u00b5s";
  } else {
    out += std::to_string(u / magnitude(kMillisecond));
    appendFraction(out, u % magnitude(kMillisecond), 6);
    out += "ms";
  }
  return out;
}

// A magnitude of a second or more: hours, minutes once past a minute, and seconds.
std::string formatSeconds(uint64_t u) {
  std::string out;
  uint64_t seconds = u / magnitude(kSecond);
  uint64_t hours = seconds / 3600;
  uint64_t minutes = seconds / 60 % 60;
  if (hours > 0) {
    out += std::to_string(hours);
    out += 'h';
  }
  if (seconds >= 60) {
    out += std::to_string(minutes);
    out += 'm';
  }
  out += std::to_string(seconds % 60);
  appendFraction(out, u % magnitude(kSecond), 9);
  out += 's';
  return out;
}

}  // namespace

std::string formatDuration(Duration d) {
  if (d == Duration::zero()) return "0s";
  // The magnitude as unsigned, so the most negative value needs no negation.
  uint64_t u = static_cast<uint64_t>(d.count());
  if (d < Duration::zero()) u = 0 - u;
  std::string sign = d < Duration::zero() ? "-" : "";
  return sign + (u < magnitude(kSecond) ? formatUnderASecond(u) : formatSeconds(u));
}
