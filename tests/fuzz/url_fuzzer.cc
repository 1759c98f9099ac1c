// Fuzzes the URL reader: parsing never crashes, what libcurl would receive
// reads back as itself, passwords never show, and resolving a Location gives
// a URL that parses again. Input: a URL; or a base URL, a line break and a
// Location.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

size_t countOf(std::string_view text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

bool isPrintableASCII(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// The stretch redactPassword hides, as it documents it.
std::string_view hiddenPart(std::string_view text) {
  size_t slashes = text.find("//");
  if (slashes == std::string_view::npos) return {};
  size_t colon = text.find(':', slashes + 2);
  size_t at = text.rfind('@');
  if (colon == std::string_view::npos || at == std::string_view::npos || at < colon) return {};
  return text.substr(colon + 1, at - colon - 1);
}

// A secret the checks can look for without false alarms: long enough, with
// a digit (no fixed reason text has one), letters and digits only (so that
// quoting cannot make it up), and written once.
bool isTraceable(std::string_view secret, std::string_view text) {
  if (secret.size() <= 3 || countOf(text, secret) != 1) return false;
  bool digit = false;
  for (char c : secret) {
    bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!alnum) return false;
    digit = digit || (c >= '0' && c <= '9');
  }
  return digit;
}

void checkResolved(const ParsedURL& base, std::string_view location) {
  Result<ParsedURL> next = resolveURL(base, location);
  if (!next.ok()) return;
  Result<ParsedURL> again = parseURL(next->text);
  check(again.ok());
  check(requestTarget(*again) == requestTarget(*next));
}

}  // namespace

// libFuzzer names the entry point.
extern "C" int LLVMFuzzerTestOneInput(  // NOLINT(readability-identifier-naming)
    const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string redacted = redactPassword(text);
  Result<ParsedURL> url = parseURL(text);
  if (url.ok()) {
    std::string target = requestTarget(*url);
    check(target.size() <= 3 * text.size() + 2);
    Result<ParsedURL> again = parseURL(target);
    check(again.ok());
    check(requestTarget(*again) == target);
    check(!again->hasUser);
    // The password as written: its decoded form may also be spelled out
    // elsewhere in the URL, in the path say, which is no leak.
    size_t colon = url->userInfo.find(':');
    std::string_view password = colon == std::string::npos
                                    ? std::string_view()
                                    : std::string_view(url->userInfo).substr(colon + 1);
    if (password.size() > 3 && password.find('*') == std::string_view::npos &&
        countOf(text, password) <= 1) {
      check(redacted.find(password) == std::string::npos);
    }
  } else if (isPrintableASCII(text)) {
    std::string_view secret = hiddenPart(text);
    if (isTraceable(secret, text)) {
      check(url.error().message().find(secret) == std::string::npos);
    }
  }

  std::string path = removeDotSegments(text);
  check(path.size() <= text.size());
  check(removeDotSegments(path) == path);

  for (const char* base :
       {"http://u:p@a/b/c/d;p?q", "https://h:8443", "news:comp.lang", "/r/x", "", "//h/x"}) {
    Result<ParsedURL> parsed = parseURL(base);
    check(parsed.ok());
    checkResolved(*parsed, text);
  }
  size_t newline = text.find('\n');
  if (newline != std::string_view::npos) {
    Result<ParsedURL> base = parseURL(text.substr(0, newline));
    if (base.ok()) checkResolved(*base, text.substr(newline + 1));
  }
  return 0;
}
