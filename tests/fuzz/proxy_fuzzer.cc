// The proxy choice on any NO_PROXY list and request host: it never crashes,
// it answers the proxy or direct, one more entry in NO_PROXY never sends a
// direct request through the proxy, and a host listed as it is goes direct.
// Input: NO_PROXY, a NUL, the host, a NUL, the port, a NUL, another entry.
#include <string>
#include <vector>

#include "ascii.h"
#include "env.h"
#include "fuzz_input.h"
#include "ip_address.h"
#include "proxy.h"

namespace {

const std::string kProxy = "http://proxy.test:3128";

std::string proxyWith(std::string_view noProxy, std::string_view host, std::string_view port) {
  std::string list(noProxy);
  EnvLookup env = [&list](const std::string& name) -> std::optional<std::string> {
    if (name == "HTTPS_PROXY") return kProxy;
    if (name == "NO_PROXY") return list;
    return std::nullopt;
  };
  return proxyForRequest("https", host, port, env);
}

// A host name that an entry of its own matches whatever the port: nothing an
// entry reads as a separator, a port, a range or blank.
bool isPlainName(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host) {
    if (!isASCIILetter(c) && !isASCIIDigit(c) && c != '-' && c != '.') return false;
  }
  return true;
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string_view> parts = splitAtNUL(asText(data, size));
  parts.resize(4);
  std::string_view noProxy = parts[0];
  std::string_view host = parts[1];
  std::string_view port = parts[2];

  std::string chosen = proxyWith(noProxy, host, port);
  require(chosen.empty() || chosen == kProxy);
  if (chosen.empty()) {
    require(proxyWith(std::string(noProxy) + "," + std::string(parts[3]), host, port).empty());
  }
  require(proxyWith(std::string(noProxy) + ",*", host, port).empty());

  std::string_view bare = host;
  if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']') {
    bare = bare.substr(1, bare.size() - 2);
  }
  if (isPlainName(host) || parseIPAddress(bare)) require(proxyWith(bare, host, port).empty());
  return 0;
}
