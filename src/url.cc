#include "url.h"

#include <curl/curl.h>

#include <memory>

#include "ascii.h"
#include "format.h"

namespace {

struct CurlURLFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using CurlURL = std::unique_ptr<CURLU, CurlURLFree>;

// One part of the URL; false when the URL has no such part.
bool getPart(CURLU* url, CURLUPart part, unsigned flags, std::string& out) {
  char* value = nullptr;
  if (curl_url_get(url, part, &value, flags) != CURLUE_OK) {
    out.clear();
    return false;
  }
  out = value;
  curl_free(value);
  return true;
}

ParsedURL partsOf(CURLU* url, std::string text) {
  ParsedURL out;
  out.text = std::move(text);
  getPart(url, CURLUPART_SCHEME, 0, out.scheme);
  out.scheme = toLowerASCII(out.scheme);
  getPart(url, CURLUPART_HOST, 0, out.host);
  getPart(url, CURLUPART_PORT, 0, out.port);
  out.hasUser = getPart(url, CURLUPART_USER, CURLU_URLDECODE, out.user);
  bool hasPassword = getPart(url, CURLUPART_PASSWORD, CURLU_URLDECODE, out.password);
  out.hasUser = out.hasUser || hasPassword;
  return out;
}

// Unknown schemes parse too, so that the exchange can name them; the path
// stays as written, since the endpoint goes out unchanged.
constexpr unsigned kParseFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_PATH_AS_IS;

// Whether the text starts with "<scheme>:" as RFC 3986 writes a scheme (a
// letter, then letters, digits, "+", "-" or "."), as an absolute URL does.
bool startsWithURIScheme(std::string_view text) {
  if (text.empty() || !isASCIILetter(text[0])) return false;
  for (char c : text.substr(1)) {
    if (c == ':') return true;
    bool schemeChar = isASCIILetter(c) || isASCIIDigit(c) || c == '+' || c == '-' || c == '.';
    if (!schemeChar) return false;
  }
  return false;
}

}  // namespace

Result<ParsedURL> parseURL(std::string_view text) {
  std::string copy(text);
  // A reference without a scheme ("/api/upload", "") is a well-formed URL that
  // no exchange can use: it fails when the exchange starts, naming the scheme.
  if (!startsWithURIScheme(text)) {
    ParsedURL relative;
    relative.text = std::move(copy);
    return relative;
  }
  CurlURL url(curl_url());
  if (!url)
    return errorf("parse %q: %s", redactPassword(text), curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, copy.c_str(), kParseFlags);
  if (rc != CURLUE_OK) return errorf("parse %q: %s", redactPassword(text), curl_url_strerror(rc));
  return partsOf(url.get(), std::move(copy));
}

Result<ParsedURL> resolveURL(const ParsedURL& base, std::string_view location) {
  CurlURL url(curl_url());
  if (!url) return Error(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
  CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, base.text.c_str(), kParseFlags);
  if (rc == CURLUE_OK) {
    // A relative reference keeps the base's scheme, user info and host.
    rc = curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(),
                      CURLU_NON_SUPPORT_SCHEME);
  }
  if (rc != CURLUE_OK) return Error(curl_url_strerror(rc));
  std::string text;
  getPart(url.get(), CURLUPART_URL, 0, text);
  return partsOf(url.get(), std::move(text));
}

std::string requestTarget(const ParsedURL& url) {
  CurlURL curlURL(curl_url());
  std::string out;
  if (!curlURL ||
      curl_url_set(curlURL.get(), CURLUPART_URL, url.text.c_str(), kParseFlags) != CURLUE_OK) {
    return out;
  }
  curl_url_set(curlURL.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(curlURL.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(curlURL.get(), CURLUPART_FRAGMENT, nullptr, 0);
  getPart(curlURL.get(), CURLUPART_URL, 0, out);
  return out;
}

std::string redactPassword(std::string_view url) {
  size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::string(url);
  size_t authority = schemeEnd + 3;
  size_t authorityEnd = url.find_first_of("/?#", authority);
  if (authorityEnd == std::string_view::npos) authorityEnd = url.size();
  std::string_view hostPart = url.substr(authority, authorityEnd - authority);
  size_t at = hostPart.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  size_t colon = hostPart.find(':');
  if (colon == std::string_view::npos || colon > at) return std::string(url);
  std::string out(url.substr(0, authority + colon + 1));
  out += "***";
  out += url.substr(authority + at);
  return out;
}

bool isSameHostOrSubdomain(std::string_view host, std::string_view parent) {
  std::string h = toLowerASCII(host);
  std::string p = toLowerASCII(parent);
  if (h == p) return true;
  // An IPv6 literal (or a zone in one) has no subdomains.
  if (h.find_first_of(":%") != std::string::npos) return false;
  return h.size() > p.size() && h.compare(h.size() - p.size(), p.size(), p) == 0 &&
         h[h.size() - p.size() - 1] == '.';
}
