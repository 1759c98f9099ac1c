/*
 * Moves an endpoint's password out of its URL and back in by cutting the text, with no decoding on
 * the way. The splitting and the joining both find the user info through userInfoOf, so they agree
 * on where it ends. A URL without user info passes through both unchanged.
 */
#include "handoff.h"

#include <utility>

#include "endpoint_argument.h"

namespace {

// Where the user info of a URL lies: [begin, end) before the "@" of the authority.
struct UserInfoSpan {
  size_t begin = 0;
  size_t end = 0;
  bool found = false;
};

UserInfoSpan userInfoOf(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == url.npos) return {};
  size_t begin = scheme + 3;
  size_t authorityEnd = url.find_first_of("/?#", begin);
  std::string_view authority =
      url.substr(begin, authorityEnd == url.npos ? url.npos : authorityEnd - begin);
  size_t at = authority.rfind('@');
  if (at == authority.npos) return {};
  return {begin, begin + at, true};
}

}  // namespace

EndpointHandoff splitEndpointPassword(std::string_view url) {
  UserInfoSpan info = userInfoOf(url);
  if (!info.found) return {std::string(url), {}};
  // The first colon ends the user's name; later ones belong to the password. A port's colon lies
  // after the "@", outside this range.
  size_t colon = url.substr(info.begin, info.end - info.begin).find(':');
  if (colon == url.npos) return {std::string(url), {}};
  size_t passwordBegin = info.begin + colon + 1;
  std::string endpoint(url.substr(0, info.begin + colon));
  endpoint += url.substr(info.end);
  return {std::move(endpoint), std::string(url.substr(passwordBegin, info.end - passwordBegin))};
}

ArgumentsHandoff withoutEndpointPasswords(std::vector<std::string> args) {
  ArgumentsHandoff handoff;
  for (size_t at = 1; at < args.size(); ++at) {
    size_t value = endpointValueAt(args, at);
    if (value == 0) continue;
    std::string& arg = args[value];
    // -endpoint=URL holds the option's name before the URL.
    size_t url = value == at ? arg.find('=') + 1 : 0;
    EndpointHandoff split = splitEndpointPassword(std::string_view(arg).substr(url));
    arg = arg.substr(0, url) + split.endpoint;
    // Overwritten even by an empty password, so that the last endpoint decides and an earlier
    // one's password is not paired with it.
    handoff.password = std::move(split.password);
    // Steps over a URL given as its own argument, so it is not itself read as an option.
    at = value;
  }
  handoff.args = std::move(args);
  return handoff;
}

std::string withEndpointPassword(std::string_view url, std::string_view password) {
  UserInfoSpan info = userInfoOf(url);
  if (password.empty() || !info.found ||
      url.substr(info.begin, info.end - info.begin).find(':') != url.npos) {
    return std::string(url);
  }
  std::string joined(url.substr(0, info.end));
  joined += ':';
  joined += password;
  joined += url.substr(info.end);
  return joined;
}

std::string stopEventName(unsigned long processID) {
  return "Local\\razuviz-stop-" + std::to_string(processID);
}
