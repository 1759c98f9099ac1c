#include "proxy.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "ascii.h"

namespace {

// An IP address in 16 bytes; IPv4 is kept in its IPv4-mapped IPv6 form.
using IPBytes = std::array<uint8_t, 16>;

bool isIPv4Mapped(const IPBytes& ip) {
  for (size_t i = 0; i < 10; ++i) {
    if (ip[i] != 0) return false;
  }
  return ip[10] == 0xff && ip[11] == 0xff;
}

// Dotted decimal with exactly four fields; leading zeros are refused, as
// they are read as octal elsewhere.
bool parseIPv4(std::string_view text, uint8_t out[4]) {
  int field = 0;
  size_t i = 0;
  while (field < 4) {
    if (i >= text.size() || !isASCIIDigit(text[i])) return false;
    size_t start = i;
    int value = 0;
    while (i < text.size() && isASCIIDigit(text[i]) && i - start < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    if (value > 255 || (i - start > 1 && text[start] == '0')) return false;
    out[field++] = static_cast<uint8_t>(value);
    if (field < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size();
}

// Groups of up to four hex digits, one "::" at most, and an IPv4 tail.
bool parseIPv6(std::string_view text, IPBytes& out) {
  out.fill(0);
  std::optional<size_t> gapAt;
  size_t n = 0;  // bytes written
  size_t i = 0;
  if (text.starts_with("::")) {
    gapAt = 0;
    i = 2;
    if (i == text.size()) return true;
  }
  while (i < text.size()) {
    if (n == 16) return false;
    size_t start = i;
    int value = 0;
    while (i < text.size() && hexDigitValue(text[i]) >= 0 && i - start < 4) {
      value = value * 16 + hexDigitValue(text[i]);
      ++i;
    }
    if (i == start) return false;
    if (i < text.size() && text[i] == '.') {
      uint8_t v4[4];
      if (n > 12 || !parseIPv4(text.substr(start), v4)) return false;
      for (uint8_t b : v4) out[n++] = b;
      break;
    }
    out[n++] = static_cast<uint8_t>(value >> 8);
    out[n++] = static_cast<uint8_t>(value);
    if (i == text.size()) break;
    if (text[i] != ':') return false;
    ++i;
    if (i < text.size() && text[i] == ':') {
      if (gapAt) return false;
      gapAt = n;
      ++i;
      if (i == text.size()) break;
    } else if (i == text.size()) {
      return false;
    }
  }
  if (!gapAt) return n == 16;
  if (n == 16) return false;
  size_t tail = n - *gapAt;
  for (size_t k = 1; k <= tail; ++k) {
    out[16 - k] = out[n - k];
    out[n - k] = 0;
  }
  return true;
}

bool parseIP(std::string_view text, IPBytes& out) {
  uint8_t v4[4];
  if (parseIPv4(text, v4)) {
    out.fill(0);
    out[10] = out[11] = 0xff;
    for (size_t i = 0; i < 4; ++i) out[12 + i] = v4[i];
    return true;
  }
  return text.find(':') != std::string_view::npos && parseIPv6(text, out);
}

bool isLoopback(const IPBytes& ip) {
  if (isIPv4Mapped(ip)) return ip[12] == 127;
  for (size_t i = 0; i < 15; ++i) {
    if (ip[i] != 0) return false;
  }
  return ip[15] == 1;
}

struct CIDRRange {
  IPBytes network;
  bool v4;
  size_t bits;  // counted within the family's own width

  bool contains(const IPBytes& ip) const {
    if (isIPv4Mapped(ip) != v4) return false;
    size_t offset = v4 ? 12 : 0;
    for (size_t bit = 0; bit < bits; ++bit) {
      size_t byte = offset + bit / 8;
      uint8_t mask = static_cast<uint8_t>(0x80 >> (bit % 8));
      if ((ip[byte] & mask) != (network[byte] & mask)) return false;
    }
    return true;
  }
};

bool parseCIDR(std::string_view text, CIDRRange& out) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view bits = text.substr(slash + 1);
  if (bits.empty() || bits.size() > 3) return false;
  size_t value = 0;
  for (char c : bits) {
    if (!isASCIIDigit(c)) return false;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  if (!parseIP(text.substr(0, slash), out.network)) return false;
  out.v4 = text.substr(0, slash).find(':') == std::string_view::npos;
  out.bits = value;
  return value <= (out.v4 ? 32 : 128);
}

// host:port or [host]:port; false when no port is given.
bool splitHostPort(std::string_view text, std::string_view& host, std::string_view& port) {
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return false;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    return port.find(':') == std::string_view::npos;
  }
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  return host.find(':') == std::string_view::npos;
}

std::string lowerTrimmed(std::string_view text) {
  const char* space = " \t\n\v\f\r";
  size_t start = text.find_first_not_of(space);
  if (start == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(space);
  return toLowerASCII(text.substr(start, end - start + 1));
}

// Whether NO_PROXY sends this host (lower case, no brackets) direct.
bool bypassesProxy(std::string_view noProxy, std::string_view host, std::string_view port) {
  IPBytes hostIP;
  bool hostIsIP = parseIP(host, hostIP);
  size_t pos = 0;
  while (pos <= noProxy.size()) {
    size_t comma = noProxy.find(',', pos);
    if (comma == std::string_view::npos) comma = noProxy.size();
    std::string entry = lowerTrimmed(noProxy.substr(pos, comma - pos));
    pos = comma + 1;
    if (entry.empty()) continue;
    if (entry == "*") return true;

    CIDRRange range;
    if (parseCIDR(entry, range)) {
      if (hostIsIP && range.contains(hostIP)) return true;
      continue;
    }
    std::string_view entryHost = entry;
    std::string_view entryPort;
    if (splitHostPort(entry, entryHost, entryPort)) {
      if (entryHost.empty()) continue;  // malformed
    } else {
      entryHost = entry;
      entryPort = {};
    }
    bool portMatches = entryPort.empty() || entryPort == port;
    IPBytes entryIP;
    if (parseIP(entryHost, entryIP)) {
      if (hostIsIP && entryIP == hostIP && portMatches) return true;
      continue;
    }
    // "example.com" matches itself and its subdomains; ".example.com" and
    // "*.example.com" only the subdomains.
    if (entryHost.starts_with("*.")) entryHost.remove_prefix(1);
    bool hostMatches = host.ends_with(entryHost);
    if (hostMatches && !entryHost.starts_with('.') && host != entryHost) {
      hostMatches = host[host.size() - entryHost.size() - 1] == '.';
    }
    if (hostMatches && portMatches) return true;
  }
  return false;
}

std::string firstSet(const EnvLookup& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    std::optional<std::string> value = env(name);
    if (value && !value->empty()) return *value;
  }
  return "";
}

// Whether the proxy setting names its scheme: "<scheme>://" at its start. A
// bare "host:port" has a colon too, so the slashes are what tell them apart.
bool startsWithSchemeAndSlashes(std::string_view url) {
  size_t sep = url.find("://");
  if (sep == std::string_view::npos || sep == 0) return false;
  for (size_t i = 0; i < sep; ++i) {
    char c = url[i];
    bool other = isASCIIDigit(c) || c == '+' || c == '-' || c == '.';
    if (!isASCIILetter(c) && !(i > 0 && other)) return false;
  }
  return true;
}

}  // namespace

std::string proxyForRequest(std::string_view scheme, std::string_view host, std::string_view port,
                            const EnvLookup& env) {
  std::string proxy;
  std::string defaultPort;
  if (scheme == "https") {
    proxy = firstSet(env, "HTTPS_PROXY", "https_proxy");
    defaultPort = "443";
  } else if (scheme == "http") {
    proxy = firstSet(env, "HTTP_PROXY", "http_proxy");
    defaultPort = "80";
  }
  if (proxy.empty()) return "";

  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::string name = lowerTrimmed(host);
  if (name == "localhost") return "";
  IPBytes ip;
  if (parseIP(name, ip) && isLoopback(ip)) return "";
  if (bypassesProxy(firstSet(env, "NO_PROXY", "no_proxy"), name,
                    port.empty() ? std::string_view(defaultPort) : port)) {
    return "";
  }
  return startsWithSchemeAndSlashes(proxy) ? proxy : "http://" + proxy;
}
