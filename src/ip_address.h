// IP address literals, IPv4 dotted decimal and IPv6 text (RFC 4291 section
// 2.2), read into their bytes: the one reader behind URL hosts and NO_PROXY.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

struct IPAddress {
  enum class Family : uint8_t { kIPv4, kIPv6 };

  // As written: "::ffff:10.0.0.1" is an IPv6 address, whatever its bytes.
  Family family = Family::kIPv6;
  // In network order. An IPv4 address is held in its IPv4-mapped IPv6 form
  // (::ffff:a.b.c.d), so that both spellings of one address have one value.
  std::array<uint8_t, 16> bytes{};

  bool isIPv4Mapped() const;
  // 127.0.0.0/8, also when mapped, or ::1.
  bool isLoopback() const;
};

// Exactly four fields of 0 to 255. A field with a leading zero is refused:
// other readers take it for octal.
std::optional<IPAddress> parseIPv4Address(std::string_view text);

// Eight groups of one to four hex digits, or fewer around one "::"; the last
// 32 bits may be written as an IPv4 address. No brackets, no zone.
std::optional<IPAddress> parseIPv6Address(std::string_view text);

// Either of the two.
std::optional<IPAddress> parseIPAddress(std::string_view text);
