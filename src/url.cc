#include "url.h"

#include <algorithm>
#include <cstdint>

#include "ascii.h"
#include "format.h"
#include "ip_address.h"
#include "percent_encoding.h"

namespace {

constexpr size_t kNone = std::string_view::npos;

bool isUnreserved(char c) {
  return isASCIILetter(c) || isASCIIDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool isSubDelim(char c) { return std::string_view("!$&'()*+,;=").find(c) != kNone; }

bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

bool isSchemeChar(char c) {
  return isASCIILetter(c) || isASCIIDigit(c) || c == '+' || c == '-' || c == '.';
}

bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }

bool isNonASCII(char c) { return static_cast<unsigned char>(c) >= 0x80; }

// Where redactPassword puts "***": from after the first ":" that follows the
// first "//" (or, in a text without one, the first ":" of all) up to the last
// "@"; empty when the text has no such stretch.
struct Span {
  size_t begin = 0;
  size_t end = 0;

  bool overlaps(size_t at, size_t size) const { return at < end && begin < at + size; }
};

Span hiddenSpan(std::string_view text) {
  // A URL written without "//" ("user:pw@host/x") is read as scheme and path,
  // but whoever wrote it meant a user and a password all the same.
  size_t slashes = text.find("//");
  size_t colon = text.find(':', slashes == kNone ? 0 : slashes + 2);
  size_t at = text.rfind('@');
  if (colon == kNone || at == kNone || at < colon) return {};
  return {colon + 1, at};
}

// What requestTarget leaves as it is in a path, and in a query. A "%" stays:
// parsing has checked that each one starts an escape.
bool isRequestPathChar(char c) { return isPathChar(c) || c == '/' || c == '%'; }

bool isRequestQueryChar(char c) { return isRequestPathChar(c) || c == '?'; }

// "v" and a version in hex, ".", and at least one character.
bool isIPvFuture(std::string_view text) {
  size_t dot = text.find('.');
  if (dot == kNone || dot == 1 || dot + 1 == text.size()) return false;
  for (char c : text.substr(1, dot - 1)) {
    if (hexDigitValue(c) < 0) return false;
  }
  for (char c : text.substr(dot + 1)) {
    if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
  }
  return true;
}

// A zone's name after its "%25": unreserved characters and escapes.
bool isZoneName(std::string_view name) {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '%') {
      if (i + 2 >= name.size() || hexDigitValue(name[i + 1]) < 0 ||
          hexDigitValue(name[i + 2]) < 0) {
        return false;
      }
      i += 2;
    } else if (!isUnreserved(name[i])) {
      return false;
    }
  }
  return true;
}

// What may stand between "[" and "]": an IPv6 address with an optional zone
// ("%25" and its name, RFC 6874) or a future form ("v1.x").
bool isIPLiteral(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) return isIPvFuture(text);
  size_t zone = text.find("%25");
  if (zone != kNone && !isZoneName(text.substr(zone + 3))) return false;
  return parseIPv6Address(text.substr(0, zone)).has_value();
}

// The parts of an authority, as ParsedURL holds them.
struct HostPort {
  std::string host;
  std::string port;
};
struct Authority {
  bool hasUser = false;
  std::string userInfo;
  std::string user;
  std::string password;
  HostPort hostPort;
};

// Reads one URI reference. Positions are offsets into the whole text, so a
// reason can quote what it complains about, unless that is part of the
// password.
class URLParser {
 public:
  explicit URLParser(std::string_view text) : text_(text), hidden_(hiddenSpan(text)) {}

  Result<ParsedURL> parse();

 private:
  Error fail(std::string_view reason) const {
    return errorf("parse %q: %s", redactPassword(text_), reason);
  }

  // "<what> <quoted piece><where>", or without the piece when it would show
  // part of the password.
  Error failAt(std::string_view what, size_t at, size_t size, std::string_view where) const {
    if (hidden_.overlaps(at, size)) {
      return fail(format("%s%s (in the part shown as ***)", what, where));
    }
    return fail(format("%s %q%s", what, text_.substr(at, size), where));
  }

  // The "%" at `at` starts an escape of two hex digits before `to`.
  Status checkEscape(size_t at, size_t to) const;
  // Every "%" in [from, to) does.
  Status checkEscapes(size_t from, size_t to) const;
  // Those of the path from `pathFrom`, the query after `question` and the fragment after `end`.
  Status checkEscapesAfterAuthority(size_t pathFrom, size_t question, size_t end) const;
  Result<Authority> parseAuthority(size_t from, size_t to) const;
  Status checkUserInfo(size_t from, size_t to) const;
  // Which escapes a part may hold: any, or only those of UTF-8 bytes.
  enum class Escapes : uint8_t { kAny, kNonASCIIOnly };
  // Every character of [from, to) is an escape or one `allowed` takes.
  Status checkCharacters(size_t from, size_t to, bool (*allowed)(char), Escapes escapes,
                         std::string_view where) const;
  // Where the host of [from, to) ends, and the ":" before its port (kNone
  // without one).
  struct HostEnd {
    size_t hostTo = 0;
    size_t portColon = kNone;
  };
  Result<HostEnd> findHostEnd(size_t from, size_t to) const;
  Result<HostPort> parseHostPort(size_t from, size_t to) const;
  Status checkHostName(size_t from, size_t to) const;

  // The steps of parse(), in the order that decides which fault a reason
  // names; each reads its part into url_.
  // Where the fragment's "#" is, or the end of the text.
  size_t readFragment();
  // Where what follows the scheme's ":" starts; 0 for a reference without a scheme.
  size_t readScheme(size_t end);
  // Where the query's "?" is, or kNone.
  size_t readQuery(size_t from, size_t end);
  // Where the path starts: after the authority, when `from` starts one.
  Result<size_t> readAuthority(size_t from, size_t pathEnd);
  Status readPath(size_t from, size_t to);

  std::string_view text_;
  Span hidden_;
  ParsedURL url_;
};

Status URLParser::checkEscape(size_t at, size_t to) const {
  if (at + 2 >= to || hexDigitValue(text_[at + 1]) < 0 || hexDigitValue(text_[at + 2]) < 0) {
    return failAt("invalid URL escape", at, std::min<size_t>(3, to - at), "");
  }
  return {};
}

Status URLParser::checkEscapes(size_t from, size_t to) const {
  for (size_t i = from; i < to; ++i) {
    if (text_[i] != '%') continue;
    if (Status ok = checkEscape(i, to); !ok) return ok;
    i += 2;
  }
  return {};
}

Status URLParser::checkEscapesAfterAuthority(size_t pathFrom, size_t question, size_t end) const {
  size_t pathEnd = question == kNone ? end : question;
  if (Status ok = checkEscapes(pathFrom, pathEnd); !ok) return ok;
  if (question != kNone) {
    if (Status ok = checkEscapes(question + 1, end); !ok) return ok;
  }
  if (end < text_.size()) return checkEscapes(end + 1, text_.size());
  return {};
}

Result<Authority> URLParser::parseAuthority(size_t from, size_t to) const {
  // The last "@": a user name that is a mail address still works.
  size_t at = text_.substr(0, to).rfind('@');
  Authority authority;
  size_t hostFrom = from;
  if (at != kNone && at >= from) {
    if (Status ok = checkUserInfo(from, at); !ok) return ok.error();
    std::string_view userInfo = text_.substr(from, at - from);
    size_t colon = userInfo.find(':');
    authority.hasUser = true;
    authority.userInfo = std::string(userInfo);
    authority.user = percentDecode(userInfo.substr(0, colon));
    if (colon != kNone) authority.password = percentDecode(userInfo.substr(colon + 1));
    hostFrom = at + 1;
  }
  Result<HostPort> hostPort = parseHostPort(hostFrom, to);
  if (!hostPort) return hostPort.error();
  authority.hostPort = std::move(*hostPort);
  return authority;
}

Status URLParser::checkUserInfo(size_t from, size_t to) const {
  auto allowed = [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; };
  return checkCharacters(from, to, allowed, Escapes::kAny, " in user info");
}

Status URLParser::checkHostName(size_t from, size_t to) const {
  auto allowed = [](char c) { return isUnreserved(c) || isSubDelim(c) || isNonASCII(c); };
  // An escaped ASCII character would be a second spelling of a name that has a plain one.
  return checkCharacters(from, to, allowed, Escapes::kNonASCIIOnly, " in host name");
}

Status URLParser::checkCharacters(size_t from, size_t to, bool (*allowed)(char), Escapes escapes,
                                  std::string_view where) const {
  for (size_t i = from; i < to; ++i) {
    char c = text_[i];
    if (c == '%') {
      if (Status ok = checkEscape(i, to); !ok) return ok;
      if (escapes == Escapes::kNonASCIIOnly && hexDigitValue(text_[i + 1]) < 8) {
        return failAt("invalid URL escape", i, 3, "");
      }
      i += 2;
    } else if (!allowed(c)) {
      return failAt("invalid character", i, 1, where);
    }
  }
  return {};
}

Result<URLParser::HostEnd> URLParser::findHostEnd(size_t from, size_t to) const {
  if (from < to && text_[from] == '[') {
    size_t close = text_.substr(0, to).find(']', from);
    if (close == kNone) return fail("missing ']' in host");
    size_t hostTo = close + 1;
    if (hostTo == to) return HostEnd{hostTo, kNone};
    if (text_[hostTo] != ':') return failAt("invalid port", hostTo, to - hostTo, " after host");
    return HostEnd{hostTo, hostTo};
  }
  size_t portColon = text_.substr(0, to).rfind(':');
  if (portColon == kNone || portColon < from) return HostEnd{to, kNone};
  return HostEnd{portColon, portColon};
}

Result<HostPort> URLParser::parseHostPort(size_t from, size_t to) const {
  Result<HostEnd> end = findHostEnd(from, to);
  if (!end) return end.error();
  HostPort hostPort;
  if (size_t colon = end->portColon; colon != kNone) {
    for (size_t i = colon + 1; i < to; ++i) {
      if (!isASCIIDigit(text_[i])) return failAt("invalid port", colon, to - colon, " after host");
    }
    hostPort.port = std::string(text_.substr(colon + 1, to - colon - 1));
  }
  std::string_view host = text_.substr(from, end->hostTo - from);
  if (host.starts_with('[')) {
    if (!isIPLiteral(host.substr(1, host.size() - 2))) {
      return failAt("invalid IP literal", from, host.size(), " in host");
    }
  } else if (Status ok = checkHostName(from, end->hostTo); !ok) {
    return ok.error();
  }
  hostPort.host = std::string(host);
  return hostPort;
}

size_t URLParser::readFragment() {
  size_t hash = text_.find('#');
  if (hash == kNone) return text_.size();
  url_.hasFragment = true;
  url_.fragment = std::string(text_.substr(hash + 1));
  return hash;
}

size_t URLParser::readScheme(size_t end) {
  if (end == 0 || !isASCIILetter(text_[0])) return 0;
  size_t i = 1;
  while (i < end && isSchemeChar(text_[i])) ++i;
  if (i == end || text_[i] != ':') return 0;
  url_.scheme = toLowerASCII(text_.substr(0, i));
  return i + 1;
}

size_t URLParser::readQuery(size_t from, size_t end) {
  size_t question = text_.substr(0, end).find('?', from);
  if (question != kNone) {
    url_.hasQuery = true;
    url_.query = std::string(text_.substr(question + 1, end - question - 1));
  }
  return question;
}

Result<size_t> URLParser::readAuthority(size_t from, size_t pathEnd) {
  if (!text_.substr(from, pathEnd - from).starts_with("//")) return from;
  url_.hasAuthority = true;
  size_t authorityTo = text_.substr(0, pathEnd).find('/', from + 2);
  if (authorityTo == kNone) authorityTo = pathEnd;
  Result<Authority> authority = parseAuthority(from + 2, authorityTo);
  if (!authority) return authority.error();
  url_.hasUser = authority->hasUser;
  url_.userInfo = std::move(authority->userInfo);
  url_.user = std::move(authority->user);
  url_.password = std::move(authority->password);
  url_.host = std::move(authority->hostPort.host);
  url_.port = std::move(authority->hostPort.port);
  return authorityTo;
}

Status URLParser::readPath(size_t from, size_t to) {
  std::string_view path = text_.substr(from, to - from);
  if (url_.scheme.empty() && !url_.hasAuthority &&
      path.substr(0, path.find('/')).find(':') != kNone) {
    // It would read as a scheme (RFC 3986 section 4.2).
    return fail("first path segment in URL cannot contain colon");
  }
  url_.path = std::string(path);
  return {};
}

Result<ParsedURL> URLParser::parse() {
  for (char c : text_) {
    if (isControl(c)) return fail("invalid control character in URL");
  }
  url_.text = std::string(text_);
  size_t end = readFragment();
  if (end > 0 && text_[0] == ':') return fail("missing protocol scheme");
  size_t pos = readScheme(end);
  size_t question = readQuery(pos, end);
  size_t pathEnd = question == kNone ? end : question;
  Result<size_t> pathFrom = readAuthority(pos, pathEnd);
  if (!pathFrom) return pathFrom.error();
  if (Status ok = readPath(*pathFrom, pathEnd); !ok) return ok.error();
  if (Status ok = checkEscapesAfterAuthority(*pathFrom, question, end); !ok) return ok.error();
  return std::move(url_);
}

// "//" and the authority; without one, what keeps the path from reading as
// an authority or a scheme: the two guards of RFC 3986 section 4.2 and
// WHATWG's "/.".
std::string authorityPart(const ParsedURL& url, bool forRequest) {
  if (!url.hasAuthority) {
    if (url.path.starts_with("//")) return "/.";
    std::string_view firstSegment = std::string_view(url.path).substr(0, url.path.find('/'));
    if (url.scheme.empty() && firstSegment.find(':') != kNone) return "./";
    return "";
  }
  std::string out = "//";
  if (url.hasUser && !forRequest) {
    out += url.userInfo;
    out += '@';
  }
  out += url.host;
  if (!url.port.empty()) {
    out += ':';
    out += url.port;
  }
  return out;
}

// RFC 3986 section 5.3.
std::string recompose(const ParsedURL& url, bool forRequest) {
  std::string out;
  if (!url.scheme.empty()) {
    out += url.scheme;
    out += ':';
  }
  out += authorityPart(url, forRequest);
  out += forRequest ? percentEncode(url.path, isRequestPathChar, HexDigitCase::kUpper) : url.path;
  if (url.hasQuery) {
    out += '?';
    out +=
        forRequest ? percentEncode(url.query, isRequestQueryChar, HexDigitCase::kUpper) : url.query;
  }
  if (url.hasFragment && !forRequest) {
    out += '#';
    out += url.fragment;
  }
  return out;
}

void copyAuthority(const ParsedURL& from, ParsedURL& to) {
  to.hasAuthority = from.hasAuthority;
  to.hasUser = from.hasUser;
  to.userInfo = from.userInfo;
  to.user = from.user;
  to.password = from.password;
  to.host = from.host;
  to.port = from.port;
}

// RFC 3986 section 5.2.3.
std::string merge(const ParsedURL& base, std::string_view path) {
  std::string out;
  if (base.hasAuthority && base.path.empty()) {
    out = "/";
  } else if (size_t slash = base.path.rfind('/'); slash != kNone) {
    out = base.path.substr(0, slash + 1);
  }
  out += path;
  return out;
}

}  // namespace

Result<ParsedURL> parseURL(std::string_view text) { return URLParser(text).parse(); }

Result<ParsedURL> resolveURL(const ParsedURL& base, std::string_view location) {
  Result<ParsedURL> parsed = parseURL(location);
  if (!parsed.ok()) return parsed.error();
  const ParsedURL& ref = *parsed;
  // RFC 3986 section 5.2.2.
  ParsedURL target;
  if (!ref.scheme.empty()) {
    target = ref;
    target.path = removeDotSegments(ref.path);
  } else {
    if (ref.hasAuthority) {
      copyAuthority(ref, target);
      target.path = removeDotSegments(ref.path);
      target.hasQuery = ref.hasQuery;
      target.query = ref.query;
    } else {
      copyAuthority(base, target);
      if (ref.path.empty()) {
        target.path = base.path;
        target.hasQuery = ref.hasQuery || base.hasQuery;
        target.query = ref.hasQuery ? ref.query : base.query;
      } else {
        target.path =
            removeDotSegments(ref.path.starts_with('/') ? ref.path : merge(base, ref.path));
        target.hasQuery = ref.hasQuery;
        target.query = ref.query;
      }
    }
    target.scheme = base.scheme;
  }
  target.hasFragment = ref.hasFragment;
  target.fragment = ref.fragment;
  target.text = recompose(target, false);
  return target;
}

std::string removeDotSegments(std::string_view path) {
  std::string_view in = path;
  std::string out;
  out.reserve(path.size());
  auto dropLastSegment = [&out] {
    size_t slash = out.rfind('/');
    out.erase(slash == kNone ? 0 : slash);
  };
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.remove_prefix(3);
    } else if (in.starts_with("./") || in.starts_with("/./")) {
      in.remove_prefix(2);  // "./" goes, "/./" becomes "/"
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      in.remove_prefix(3);
      dropLastSegment();
    } else if (in == "/..") {
      in = "/";
      dropLastSegment();
    } else if (in == "." || in == "..") {
      in = {};
    } else {
      size_t next = in.find('/', 1);
      if (next == kNone) next = in.size();
      out += in.substr(0, next);
      in.remove_prefix(next);
    }
  }
  return out;
}

std::string requestTarget(const ParsedURL& url) { return recompose(url, true); }

std::string_view defaultPort(std::string_view scheme) {
  if (scheme == "http") return "80";
  if (scheme == "https") return "443";
  return "";
}

std::string effectivePort(const ParsedURL& url) {
  if (url.port.empty()) return std::string(defaultPort(url.scheme));
  size_t digit = url.port.find_first_not_of('0');
  return digit == std::string::npos ? "0" : url.port.substr(digit);
}

std::string redactPassword(std::string_view text) {
  Span hidden = hiddenSpan(text);
  if (hidden.begin == hidden.end) return std::string(text);
  std::string out(text.substr(0, hidden.begin));
  out += "***";
  out += text.substr(hidden.end);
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
