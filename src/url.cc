#include "url.h"

#include <algorithm>
#include <cstdint>

#include "ascii.h"
#include "format.h"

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

// %XX escapes decoded; the text has been checked.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
        hexDigitValue(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// RFC 3986 section 2.1 asks for upper-case hex digits in new escapes.
constexpr std::string_view kUpperHexDigits = "0123456789ABCDEF";

// Every byte that `keep` refuses as %XX. A "%" stays: parsing has checked
// that each one starts an escape.
template <typename Keep>
void appendEscaped(std::string& out, std::string_view text, Keep keep) {
  for (char c : text) {
    if (keep(c) || c == '%') {
      out += c;
    } else {
      auto byte = static_cast<unsigned char>(c);
      out += '%';
      out += kUpperHexDigits[byte >> 4];
      out += kUpperHexDigits[byte & 15];
    }
  }
}

bool isIPv4Address(std::string_view text) {
  int fields = 0;
  size_t i = 0;
  while (fields < 4) {
    size_t start = i;
    int value = 0;
    while (i < text.size() && isASCIIDigit(text[i]) && i - start < 3) {
      value = value * 10 + (text[i] - '0');
      ++i;
    }
    if (i == start || value > 255 || (i - start > 1 && text[start] == '0')) return false;
    if (++fields < 4) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size();
}

// The number of 16-bit groups in "h16:h16:...", where the last may be an
// IPv4 address (two groups); -1 when malformed.
int countIPv6Groups(std::string_view text, bool mayEndInIPv4) {
  if (text.empty()) return 0;
  int groups = 0;
  for (;;) {
    size_t colon = text.find(':');
    std::string_view group = text.substr(0, colon);
    if (colon == kNone && mayEndInIPv4 && group.find('.') != kNone) {
      return isIPv4Address(group) ? groups + 2 : -1;
    }
    if (group.empty() || group.size() > 4) return -1;
    for (char c : group) {
      if (hexDigitValue(c) < 0) return -1;
    }
    ++groups;
    if (colon == kNone) return groups;
    text.remove_prefix(colon + 1);
  }
}

// Eight groups, or fewer around one "::".
bool isIPv6Address(std::string_view text) {
  size_t gap = text.find("::");
  if (gap == kNone) return countIPv6Groups(text, true) == 8;
  if (text.find("::", gap + 1) != kNone) return false;
  int head = countIPv6Groups(text.substr(0, gap), false);
  int tail = countIPv6Groups(text.substr(gap + 2), true);
  return head >= 0 && tail >= 0 && head + tail <= 7;
}

// What may stand between "[" and "]": an IPv6 address with an optional zone
// ("%25" and its name, RFC 6874) or a future form ("v1.x").
bool isIPLiteral(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) {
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
  size_t zone = text.find("%25");
  if (zone == kNone) return isIPv6Address(text);
  std::string_view name = text.substr(zone + 3);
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
  return isIPv6Address(text.substr(0, zone));
}

// Reads one URI reference. Positions are offsets into the whole text, so a
// reason can quote what it complains about, unless that is part of the
// password.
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
  Result<HostPort> parseHostPort(size_t from, size_t to) const;
  Status checkHostName(size_t from, size_t to) const;

  std::string_view text_;
  Span hidden_;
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

Result<HostPort> URLParser::parseHostPort(size_t from, size_t to) const {
  size_t hostTo = to;
  size_t portColon = kNone;
  bool literal = from < to && text_[from] == '[';
  if (literal) {
    size_t close = text_.substr(0, to).find(']', from);
    if (close == kNone) return fail("missing ']' in host");
    hostTo = close + 1;
    if (hostTo < to) {
      if (text_[hostTo] != ':') return failAt("invalid port", hostTo, to - hostTo, " after host");
      portColon = hostTo;
    }
  } else {
    portColon = text_.substr(0, to).rfind(':');
    if (portColon != kNone && portColon < from) portColon = kNone;
    if (portColon != kNone) hostTo = portColon;
  }
  HostPort hostPort;
  if (portColon != kNone) {
    for (size_t i = portColon + 1; i < to; ++i) {
      if (!isASCIIDigit(text_[i])) {
        return failAt("invalid port", portColon, to - portColon, " after host");
      }
    }
    hostPort.port = std::string(text_.substr(portColon + 1, to - portColon - 1));
  }
  std::string_view host = text_.substr(from, hostTo - from);
  if (literal && !isIPLiteral(host.substr(1, host.size() - 2))) {
    return failAt("invalid IP literal", from, host.size(), " in host");
  }
  if (!literal) {
    if (Status ok = checkHostName(from, hostTo); !ok) return ok.error();
  }
  hostPort.host = std::string(host);
  return hostPort;
}

Result<ParsedURL> URLParser::parse() {
  for (char c : text_) {
    if (isControl(c)) return fail("invalid control character in URL");
  }
  ParsedURL url;
  url.text = std::string(text_);

  size_t end = text_.find('#');
  if (end != kNone) {
    url.hasFragment = true;
    url.fragment = std::string(text_.substr(end + 1));
  } else {
    end = text_.size();
  }

  size_t pos = 0;
  if (end > 0 && text_[0] == ':') return fail("missing protocol scheme");
  if (end > 0 && isASCIILetter(text_[0])) {
    size_t i = 1;
    while (i < end && isSchemeChar(text_[i])) ++i;
    if (i < end && text_[i] == ':') {
      url.scheme = toLowerASCII(text_.substr(0, i));
      pos = i + 1;
    }
  }

  size_t question = text_.substr(0, end).find('?', pos);
  size_t pathEnd = question == kNone ? end : question;
  if (question != kNone) {
    url.hasQuery = true;
    url.query = std::string(text_.substr(question + 1, end - question - 1));
  }

  size_t pathFrom = pos;
  if (text_.substr(pos, pathEnd - pos).starts_with("//")) {
    url.hasAuthority = true;
    size_t authorityTo = text_.substr(0, pathEnd).find('/', pos + 2);
    if (authorityTo == kNone) authorityTo = pathEnd;
    Result<Authority> authority = parseAuthority(pos + 2, authorityTo);
    if (!authority) return authority.error();
    url.hasUser = authority->hasUser;
    url.userInfo = std::move(authority->userInfo);
    url.user = std::move(authority->user);
    url.password = std::move(authority->password);
    url.host = std::move(authority->hostPort.host);
    url.port = std::move(authority->hostPort.port);
    pathFrom = authorityTo;
  }
  std::string_view path = text_.substr(pathFrom, pathEnd - pathFrom);
  if (url.scheme.empty() && !url.hasAuthority &&
      path.substr(0, path.find('/')).find(':') != kNone) {
    // It would read as a scheme (RFC 3986 section 4.2).
    return fail("first path segment in URL cannot contain colon");
  }
  url.path = std::string(path);

  if (Status ok = checkEscapesAfterAuthority(pathFrom, question, end); !ok) return ok.error();
  return url;
}

// RFC 3986 section 5.3, with the two guards of section 4.2 and WHATWG's
// "/.": a path that would read as an authority or a scheme keeps its meaning.
std::string recompose(const ParsedURL& url, bool forRequest) {
  std::string out;
  if (!url.scheme.empty()) {
    out += url.scheme;
    out += ':';
  }
  if (url.hasAuthority) {
    out += "//";
    if (url.hasUser && !forRequest) {
      out += url.userInfo;
      out += '@';
    }
    out += url.host;
    if (!url.port.empty()) {
      out += ':';
      out += url.port;
    }
  } else if (url.path.starts_with("//")) {
    out += "/.";
  } else if (url.scheme.empty() &&
             std::string_view(url.path).substr(0, url.path.find('/')).find(':') != kNone) {
    out += "./";
  }
  if (forRequest) {
    appendEscaped(out, url.path, [](char c) { return isPathChar(c) || c == '/'; });
  } else {
    out += url.path;
  }
  if (url.hasQuery) {
    out += '?';
    if (forRequest) {
      appendEscaped(out, url.query, [](char c) { return isPathChar(c) || c == '/' || c == '?'; });
    } else {
      out += url.query;
    }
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

std::string effectivePort(const ParsedURL& url) {
  if (url.port.empty()) {
    if (url.scheme == "http") return "80";
    if (url.scheme == "https") return "443";
    return "";
  }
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
