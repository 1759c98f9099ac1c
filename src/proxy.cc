/*
 * Picks the proxy URL for one request from environment variables, an empty string meaning a direct
 * connection. The proxy variable for the scheme is read first, then local hosts are let through,
 * then the NO_PROXY list is walked until an entry matches. Each entry is tried as a CIDR range,
 * then as an address, then as a host name, and that order decides what its text means. Host and
 * entries are trimmed and lower-cased beforehand, so names compare byte for byte.
 */
#include "proxy.h"

#include <cstdint>
#include <optional>

#include "ascii.h"
#include "ip_address.h"
#include "url.h"

namespace {

struct CIDRRange {
  IPAddress network;
  size_t bits;  // counted within the family's own width

  bool contains(const IPAddress& ip) const {
    bool v4 = network.family == IPAddress::Family::kIPv4;
    // The families stay apart: an IPv4 range takes only mapped addresses and an IPv6 range only
    // the others, so ::/0 does not cover IPv4 hosts.
    if (ip.isIPv4Mapped() != v4) return false;
    size_t offset = v4 ? 12 : 0;
    for (size_t bit = 0; bit < bits; ++bit) {
      size_t byte = offset + bit / 8;
      auto mask = static_cast<uint8_t>(0x80 >> (bit % 8));
      if ((ip.bytes[byte] & mask) != (network.bytes[byte] & mask)) return false;
    }
    return true;
  }
};

// Nothing returned means only "not a range": entryBypasses then reads the same text as a host.
std::optional<CIDRRange> parseCIDR(std::string_view text) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view bits = text.substr(slash + 1);
  // Three digits at most keep the value below 1000, so it cannot overflow before the range check.
  if (bits.empty() || bits.size() > 3) return std::nullopt;
  size_t value = 0;
  for (char c : bits) {
    if (!isASCIIDigit(c)) return std::nullopt;
    value = value * 10 + static_cast<size_t>(c - '0');
  }
  std::optional<IPAddress> network = parseIPAddress(text.substr(0, slash));
  if (!network) return std::nullopt;
  if (value > (network->family == IPAddress::Family::kIPv4 ? 32 : 128)) return std::nullopt;
  return CIDRRange{*network, value};
}

// Both views point into the text that was split, which must outlive them.
struct HostPort {
  std::string_view host;
  std::string_view port;
};

// host:port or [host]:port; nothing when no port is given.
std::optional<HostPort> splitHostPort(std::string_view text) {
  if (!text.empty() && text[0] == '[') {
    size_t close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    HostPort split{text.substr(1, close - 1), text.substr(close + 2)};
    if (split.port.find(':') != std::string_view::npos) return std::nullopt;
    return split;
  }
  size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  HostPort split{text.substr(0, colon), text.substr(colon + 1)};
  // More than one colon without brackets is a bare IPv6 address such as ::1, not a host with a
  // port.
  if (split.host.find(':') != std::string_view::npos) return std::nullopt;
  return split;
}

std::string lowerTrimmed(std::string_view text) {
  const char* space = " \t\n\v\f\r";
  size_t start = text.find_first_not_of(space);
  if (start == std::string_view::npos) return "";
  size_t end = text.find_last_not_of(space);
  return toLowerASCII(text.substr(start, end - start + 1));
}

// "example.com" matches itself and its subdomains; ".example.com" and
// "*.example.com" only the subdomains.
bool matchesName(std::string_view entryHost, std::string_view host) {
  if (entryHost.starts_with("*.")) entryHost.remove_prefix(1);
  if (!host.ends_with(entryHost)) return false;
  if (entryHost.starts_with('.') || host == entryHost) return true;
  // The host is longer than the entry here, so the index is valid. "notexample.com" against
  // "example.com" looks at index 14 - 11 - 1 = 2, a "t", and fails.
  return host[host.size() - entryHost.size() - 1] == '.';
}

// Whether one NO_PROXY entry (lower case, trimmed, not empty) sends this
// host direct. `hostIP` is the host's address when it is one.
bool entryBypasses(std::string_view entry, std::string_view host,
                   const std::optional<IPAddress>& hostIP, std::string_view port) {
  if (entry == "*") return true;
  // A valid range settles the answer, and a host given by name is never inside one.
  if (std::optional<CIDRRange> range = parseCIDR(entry)) return hostIP && range->contains(*hostIP);
  HostPort split = splitHostPort(entry).value_or(HostPort{entry, {}});
  if (split.host.empty()) return false;  // malformed
  bool portMatches = split.port.empty() || split.port == port;
  if (std::optional<IPAddress> entryIP = parseIPAddress(split.host)) {
    // Comparing parsed bytes lets different spellings of one address match.
    return hostIP && entryIP->bytes == hostIP->bytes && portMatches;
  }
  return matchesName(split.host, host) && portMatches;
}

// Whether NO_PROXY sends this host (lower case, no brackets) direct.
bool bypassesProxy(std::string_view noProxy, std::string_view host, std::string_view port) {
  std::optional<IPAddress> hostIP = parseIPAddress(host);
  size_t pos = 0;
  // The last entry sets pos to size + 1, which ends the loop; an empty list makes one pass with an
  // empty entry.
  while (pos <= noProxy.size()) {
    size_t comma = noProxy.find(',', pos);
    if (comma == std::string_view::npos) comma = noProxy.size();
    std::string entry = lowerTrimmed(noProxy.substr(pos, comma - pos));
    pos = comma + 1;
    if (!entry.empty() && entryBypasses(entry, host, hostIP, port)) return true;
  }
  return false;
}

std::string firstSet(const EnvLookup& env, const char* upper, const char* lower) {
  for (const char* name : {upper, lower}) {
    std::optional<std::string> value = env(name);
    // A variable set to nothing counts as unset, so the second name still gets its turn.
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
    // Digits and "+-." may not come first, and a colon or slash before the "://" also rules out a
    // scheme.
    if (!isASCIILetter(c) && !(i > 0 && other)) return false;
  }
  return true;
}

}  // namespace

std::string proxyForRequest(std::string_view scheme, std::string_view host, std::string_view port,
                            const EnvLookup& env) {
  std::string proxy;
  if (scheme == "https") {
    proxy = firstSet(env, "HTTPS_PROXY", "https_proxy");
  } else if (scheme == "http") {
    proxy = firstSet(env, "HTTP_PROXY", "http_proxy");
  }
  if (proxy.empty()) return "";

  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  std::string name = lowerTrimmed(host);
  if (name == "localhost") return "";
  std::optional<IPAddress> ip = parseIPAddress(name);
  if (ip && ip->isLoopback()) return "";
  // The default port is filled in so that entries naming a port can match a request that gave
  // none.
  if (bypassesProxy(firstSet(env, "NO_PROXY", "no_proxy"), name,
                    port.empty() ? defaultPort(scheme) : port)) {
    return "";
  }
  return startsWithSchemeAndSlashes(proxy) ? proxy : "http://" + proxy;
}
