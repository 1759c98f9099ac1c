// Absolute http(s) URLs as the exchange needs them: parsed parts, redirect
// targets, and forms safe to show or to send on.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

struct ParsedURL {
  std::string text;    // the URL as given, or as resolved; user info kept
  std::string scheme;  // lower case
  std::string host;    // as written; an IPv6 literal keeps its brackets
  std::string port;    // empty when the URL names none
  bool hasUser = false;
  std::string user;  // decoded
  std::string password;
};

// Fails with `parse "<url>": <reason>`, the password shown as "***".
Result<ParsedURL> parseURL(std::string_view text);

// The Location of a redirect, resolved against the URL that answered it.
Result<ParsedURL> resolveURL(const ParsedURL& base, std::string_view location);

// The URL without user info or fragment: what goes on the wire, and what a
// Referer may carry.
std::string requestTarget(const ParsedURL& url);

// The URL text with any password replaced by "***", for messages.
std::string redactPassword(std::string_view url);

// Whether `host` is `parent` or a subdomain of it, letter case aside.
bool isSameHostOrSubdomain(std::string_view host, std::string_view parent);
