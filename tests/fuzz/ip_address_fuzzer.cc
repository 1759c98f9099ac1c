// IP literals on any bytes: what reads as an address is made of the
// literal's own characters, writes back as an address of the same value, and
// as an IPv6 literal also makes a URL host.
#include <string>

#include "ascii.h"
#include "fuzz_input.h"
#include "ip_address.h"
#include "url.h"

namespace {

// The address in full: dotted decimal, or eight groups of hex digits.
std::string written(const IPAddress& ip) {
  std::string out;
  if (ip.family == IPAddress::Family::kIPv4) {
    for (size_t i = 12; i < 16; ++i) {
      if (i > 12) out += '.';
      out += std::to_string(ip.bytes[i]);
    }
    return out;
  }
  for (size_t i = 0; i < 16; i += 2) {
    if (i > 0) out += ':';
    for (uint8_t byte : {ip.bytes[i], ip.bytes[i + 1]}) {
      out += kLowerHexDigits[byte >> 4];
      out += kLowerHexDigits[byte & 0xF];
    }
  }
  return out;
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = asText(data, size);
  std::optional<IPAddress> ip = parseIPAddress(text);
  if (!ip) return 0;
  // "1:2:3:4:5:6:255.255.255.255" is the longest spelling without padding zeros.
  require(text.size() <= 45);
  for (char c : text) require(isHexDigit(c) || c == ':' || c == '.');

  std::optional<IPAddress> again = parseIPAddress(written(*ip));
  require(again && again->family == ip->family && again->bytes == ip->bytes);
  bool v4 = ip->family == IPAddress::Family::kIPv4;
  require(!v4 || ip->isIPv4Mapped());
  require(v4 == parseIPv4Address(text).has_value());
  require(v4 != parseIPv6Address(text).has_value());
  if (!v4) require(parseURL("http://[" + std::string(text) + "]/").ok());
  return 0;
}
