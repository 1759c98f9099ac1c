#include "duration.h"

#include <array>

namespace {

using Wide = unsigned __int128;

// The magnitude of the most negative duration; anything above it overflows on
// either side.
constexpr Wide kMagnitudeLimit = Wide{1} << 63;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
// is malformed. Values beyond kMagnitudeLimit are capped just above it, which
// is enough for the caller to see the overflow.
std::optional<Wide> takeGroup(std::string_view& text) {
  size_t i = 0;
  Wide whole = 0;
  size_t wholeDigits = 0;
  for (; i < text.size() && isDigit(text[i]); ++i, ++wholeDigits) {
    if (whole <= kMagnitudeLimit) whole = whole * 10 + (text[i] - '0');
  }
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    size_t start = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    fraction = text.substr(start, i - start);
  }
  if (wholeDigits == 0 && fraction.empty()) return std::nullopt;

  size_t unitStart = i;
  while (i < text.size() && !isDigit(text[i]) && text[i] != '.') ++i;
  std::optional<Duration> unit = unitNanoseconds(text.substr(unitStart, i - unitStart));
  if (!unit) return std::nullopt;
  text.remove_prefix(i);

  if (whole > kMagnitudeLimit) return kMagnitudeLimit + 1;
  // floor(unit * 0.d1d2...dk) computed from the last digit inwards: each step
  // divides by ten, and flooring at every step gives the same result as
  // flooring once at the end, so any number of digits stays exact.
  Wide fractional = 0;
  for (size_t k = fraction.size(); k-- > 0;) {
    fractional = (Wide(fraction[k] - '0') * Wide(*unit) + fractional) / 10;
  }
  return whole * Wide(*unit) + fractional;
}

// Appends "." and the `digits` low-order decimal digits of fraction with the
// trailing zeros dropped; nothing when the fraction is zero.
void appendFraction(std::string& out, uint64_t fraction, int digits) {
  if (fraction == 0) return;
  std::string text(digits, '0');
  for (int k = digits - 1; k >= 0; --k) {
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
  if (text == "0") return 0;
  if (text.empty()) return std::nullopt;

  Wide total = 0;
  while (!text.empty()) {
    std::optional<Wide> group = takeGroup(text);
    if (!group) return std::nullopt;
    total += *group;
    if (total > kMagnitudeLimit) return std::nullopt;
  }
  if (negative) {
    // Negating in unsigned arithmetic reaches -2^63 without signed overflow.
    return static_cast<Duration>(0 - static_cast<uint64_t>(total));
  }
  if (total == kMagnitudeLimit) return std::nullopt;
  return static_cast<Duration>(total);
}

std::string formatDuration(Duration d) {
  if (d == 0) return "0s";
  std::string out;
  // The magnitude as unsigned, so the most negative value needs no negation.
  uint64_t u = static_cast<uint64_t>(d);
  if (d < 0) {
    out += '-';
    u = 0 - u;
  }

  if (u < static_cast<uint64_t>(kSecond)) {
    if (u < static_cast<uint64_t>(kMicrosecond)) {
      out += std::to_string(u);
      out += "ns";
    } else if (u < static_cast<uint64_t>(kMillisecond)) {
      out += std::to_string(u / kMicrosecond);
      appendFraction(out, u % kMicrosecond, 3);
      out += "\u00b5s";
    } else {
      out += std::to_string(u / kMillisecond);
      appendFraction(out, u % kMillisecond, 6);
      out += "ms";
    }
    return out;
  }

  uint64_t seconds = u / kSecond;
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
  appendFraction(out, u % kSecond, 9);
  out += 's';
  return out;
}
