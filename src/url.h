// URLs read by the generic URI syntax (RFC 3986): the parts of an endpoint,
// redirect targets resolved against it, and forms safe to show or to send on.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

// A URI reference as written, split into its parts. Only user and password
// are decoded; everything else keeps its escapes, so nothing changes meaning
// on the way to the wire.
struct ParsedURL {
  std::string text;           // the URL as given, or as resolved; user info kept
  std::string scheme;         // lower case; empty for a reference without one
  bool hasAuthority = false;  // "//" follows the scheme
  bool hasUser = false;       // the authority holds an "@"
  std::string userInfo;       // as written, before the last "@" of the authority
  std::string user;           // decoded
  std::string password;       // decoded
  std::string host;           // as written; an IPv6 literal keeps its brackets
  std::string port;           // digits as written; empty when the URL names none
  std::string path;           // as written
  bool hasQuery = false;
  std::string query;  // after "?", as written
  bool hasFragment = false;
  std::string fragment;  // after "#", as written
};

// Fails with `parse "<url>": <reason>`, the password shown as "***" and never
// quoted in the reason. Well-formed references the exchange cannot use
// (another scheme, no host, no scheme at all) parse; the exchange names them.
Result<ParsedURL> parseURL(std::string_view text);

// The Location of a redirect, resolved against the URL that answered it as
// RFC 3986 section 5.2 says (strict: a scheme in the Location is its own).
Result<ParsedURL> resolveURL(const ParsedURL& base, std::string_view location);

// RFC 3986 section 5.2.4: "." and ".." segments applied to the path.
std::string removeDotSegments(std::string_view path);

// The URL without user info or fragment: what libcurl receives, and what a
// Referer may carry. Characters the URI syntax does not allow in the path or
// query are percent-encoded, so that it parses back to itself.
std::string requestTarget(const ParsedURL& url);

// The port of the scheme (lower case) when a URL names none: "80" for http,
// "443" for https, empty for any other.
std::string_view defaultPort(std::string_view scheme);

// The port a request to the URL goes to: its own without leading zeros, or
// the scheme's default; empty for another scheme without one.
std::string effectivePort(const ParsedURL& url);

// The text with the password of any URL in it replaced by "***": everything
// from the first ":" after the first "//" (the first ":" of all in a text
// without "//") to the last "@" of the text. It
// reads no structure, so a malformed URL (a "#", "/" or "?" unescaped in the
// password) or free text holding a URL (libcurl's error texts) shows no
// password either; at worst it hides more than the password.
std::string redactPassword(std::string_view text);

// Whether `host` is `parent` or a subdomain of it, letter case aside.
bool isSameHostOrSubdomain(std::string_view host, std::string_view parent);
