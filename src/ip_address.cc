#include "ip_address.h"

#include <algorithm>
#include <cstddef>

#include "ascii.h"

namespace {

constexpr size_t kNone = std::string_view::npos;

// Where an IPv4 address sits in its IPv4-mapped form.
constexpr size_t kIPv4Offset = 12;

// One to three digits, 255 at most, no leading zero.
std::optional<uint8_t> parseIPv4Field(std::string_view text) {
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  int value = 0;
  for (char c : text) {
    if (!isASCIIDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// One to four hex digits.
std::optional<uint16_t> parseIPv6Group(std::string_view text) {
  if (text.empty() || text.size() > 4) return std::nullopt;
  int value = 0;
  for (char c : text) {
    int digit = hexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + digit;
  }
  return static_cast<uint16_t>(value);
}

// The bytes of the groups on one side of a "::", at most all sixteen.
struct Groups {
  std::array<uint8_t, 16> bytes{};
  size_t size = 0;
};

// "h16:h16:...", where the last may be an IPv4 address when `mayEndInIPv4`;
// an empty text is no groups.
std::optional<Groups> parseGroups(std::string_view text, bool mayEndInIPv4) {
  Groups groups;
  while (!text.empty()) {
    size_t colon = text.find(':');
    std::string_view group = text.substr(0, colon);
    if (colon == kNone && mayEndInIPv4 && group.find('.') != kNone) {
      std::optional<IPAddress> v4 = parseIPv4Address(group);
      if (!v4 || groups.size > groups.bytes.size() - 4) return std::nullopt;
      for (size_t i = kIPv4Offset; i < v4->bytes.size(); ++i)
        groups.bytes[groups.size++] = v4->bytes[i];
      return groups;
    }
    std::optional<uint16_t> value = parseIPv6Group(group);
    if (!value || groups.size == groups.bytes.size()) return std::nullopt;
    groups.bytes[groups.size++] = static_cast<uint8_t>(*value >> 8);
    groups.bytes[groups.size++] = static_cast<uint8_t>(*value);
    if (colon == kNone) break;
    text.remove_prefix(colon + 1);
    // A ":" must be followed by a group.
    if (text.empty()) return std::nullopt;
  }
  return groups;
}

}  // namespace

bool IPAddress::isIPv4Mapped() const {
  for (size_t i = 0; i < 10; ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes[10] == 0xff && bytes[11] == 0xff;
}

bool IPAddress::isLoopback() const {
  if (isIPv4Mapped()) return bytes[kIPv4Offset] == 127;
  for (size_t i = 0; i + 1 < bytes.size(); ++i) {
    if (bytes[i] != 0) return false;
  }
  return bytes.back() == 1;
}

std::optional<IPAddress> parseIPv4Address(std::string_view text) {
  IPAddress ip{IPAddress::Family::kIPv4, {}};
  ip.bytes[10] = ip.bytes[11] = 0xff;
  for (size_t field = 0; field < 4; ++field) {
    size_t dot = field < 3 ? text.find('.') : text.size();
    if (dot == kNone) return std::nullopt;
    std::optional<uint8_t> value = parseIPv4Field(text.substr(0, dot));
    if (!value) return std::nullopt;
    ip.bytes[kIPv4Offset + field] = *value;
    text.remove_prefix(std::min(dot + 1, text.size()));
  }
  return ip;
}

std::optional<IPAddress> parseIPv6Address(std::string_view text) {
  IPAddress ip{IPAddress::Family::kIPv6, {}};
  size_t gap = text.find("::");
  if (gap == kNone) {
    std::optional<Groups> all = parseGroups(text, true);
    if (!all || all->size != ip.bytes.size()) return std::nullopt;
    ip.bytes = all->bytes;
    return ip;
  }
  if (text.find("::", gap + 1) != kNone) return std::nullopt;
  std::optional<Groups> head = parseGroups(text.substr(0, gap), false);
  std::optional<Groups> tail = parseGroups(text.substr(gap + 2), true);
  // The "::" stands for one group at least.
  if (!head || !tail || head->size + tail->size > ip.bytes.size() - 2) return std::nullopt;
  std::copy_n(head->bytes.begin(), head->size, ip.bytes.begin());
  std::copy_n(tail->bytes.begin(), tail->size, ip.bytes.end() - static_cast<ptrdiff_t>(tail->size));
  return ip;
}

std::optional<IPAddress> parseIPAddress(std::string_view text) {
  if (std::optional<IPAddress> v4 = parseIPv4Address(text)) return v4;
  return parseIPv6Address(text);
}
