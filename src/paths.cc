#include "paths.h"

#include "ascii.h"

namespace {

bool isSeparator(PathStyle style, char c) {
  return c == '/' || (style == PathStyle::kWindows && c == '\\');
}

// Whether `path` starts with `prefix` (letter case ignored, either slash matching either), followed
// by its end or a separator.
bool hasPrefixFold(std::string_view path, std::string_view prefix) {
  if (path.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = path[i], b = prefix[i];
    if (isSeparator(PathStyle::kWindows, b)) {
      if (!isSeparator(PathStyle::kWindows, a)) return false;
    } else if (toLowerASCII(a) != toLowerASCII(b)) {
      return false;
    }
  }
  return path.size() == prefix.size() || isSeparator(PathStyle::kWindows, path[prefix.size()]);
}

// Length of "\\host\share" (host and share counted from prefixLen).
size_t uncLength(std::string_view path, size_t prefixLen) {
  int count = 0;
  for (size_t i = prefixLen; i < path.size(); ++i) {
    if (isSeparator(PathStyle::kWindows, path[i]) && ++count == 2) return i;
  }
  return path.size();
}

// Length of the volume a Windows path starts with: a drive ("C:"), a network share
// ("\\host\share") or a device prefix ("\\?\C:", "\\.\UNC\host\share").
size_t volumeLength(PathStyle style, std::string_view path) {
  if (style != PathStyle::kWindows) return 0;
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.empty() || !isSeparator(style, path[0])) return 0;
  if (hasPrefixFold(path, R"(\\.\UNC)")) return uncLength(path, 8);
  if (hasPrefixFold(path, R"(\\.)") || hasPrefixFold(path, R"(\\?)") ||
      hasPrefixFold(path, R"(\??)")) {
    if (path.size() == 3) return 3;
    std::string_view rest = path.substr(4);
    for (size_t i = 0; i < rest.size(); ++i) {
      if (isSeparator(style, rest[i])) return 4 + i;
    }
    return path.size();
  }
  if (path.size() >= 2 && isSeparator(style, path[1])) return uncLength(path, 2);
  return 0;
}

std::string fromSlash(PathStyle style, std::string path) {
  if (style == PathStyle::kWindows) {
    for (char& c : path) {
      if (c == '/') c = '\\';
    }
  }
  return path;
}

// Output that stays a view of the input until it first differs from it, so that an unchanged
// path can be told apart from a rewritten one.
class LazyBuffer {
 public:
  LazyBuffer(std::string_view path, std::string_view volume) : path_(path), volume_(volume) {}

  size_t size() const { return w_; }
  char at(size_t i) const { return copied_ ? buf_[i] : path_[i]; }
  void shrink() { --w_; }

  void append(char c) {
    if (!copied_) {
      if (w_ < path_.size() && path_[w_] == c) {
        ++w_;
        return;
      }
      buf_.assign(path_.substr(0, w_));
      copied_ = true;
    }
    buf_.resize(w_);
    buf_ += c;
    ++w_;
  }

  void prepend(std::string_view prefix) {
    if (!copied_) {
      buf_.assign(path_.substr(0, w_));
      copied_ = true;
    }
    buf_.resize(w_);
    buf_.insert(0, prefix);
    w_ += prefix.size();
  }

  bool rewritten() const { return copied_; }

  std::string str() const {
    std::string out(volume_);
    out += copied_ ? std::string_view(buf_).substr(0, w_) : path_.substr(0, w_);
    return out;
  }

 private:
  std::string_view path_;
  std::string_view volume_;
  std::string buf_;
  bool copied_ = false;
  size_t w_ = 0;
};

// Keeps a cleaned Windows path without a volume from turning into a drive or device path
// ("a\..\c:x" must not become "c:x").
void keepRelative(LazyBuffer& out) {
  if (!out.rewritten()) return;
  for (size_t i = 0; i < out.size(); ++i) {
    char c = out.at(i);
    if (isSeparator(PathStyle::kWindows, c)) break;
    if (c == ':') {
      out.prepend(".\\");
      return;
    }
  }
  // Nor may a rooted one start like a drive ("\.\:" must not become "\:") or a device ("\??").
  if (out.size() >= 2 && isSeparator(PathStyle::kWindows, out.at(0)) &&
      (out.at(1) == ':' || (out.size() >= 3 && out.at(1) == '?' && out.at(2) == '?'))) {
    out.prepend("\\.");
  }
}

// A path that is only a volume, or empty. A bare drive means its current folder; a bare share
// ("\\host\share") or device prefix ("\??", "\??\C:") is complete as it is, and a "." after it
// would name a different file.
std::string cleanVolume(PathStyle style, std::string_view volume) {
  std::string cleaned = fromSlash(style, std::string(volume));
  if (volume.empty() || volume[1] == ':') cleaned += '.';
  return cleaned;
}

// Whether the part of `path` at `at` is `part` ("." or ".."), up to the end or a separator.
bool partIs(PathStyle style, std::string_view path, size_t at, std::string_view part) {
  const size_t end = at + part.size();
  return path.substr(at, part.size()) == part &&
         (end == path.size() || isSeparator(style, path[end]));
}

// A ".." part: it removes the part before it, down to `dotdot`; with none left it is dropped
// after a root and kept at the start of a relative path. Returns where ".." can no longer back up.
size_t backUp(PathStyle style, LazyBuffer& out, size_t dotdot, bool rooted) {
  if (out.size() > dotdot) {
    out.shrink();
    while (out.size() > dotdot && !isSeparator(style, out.at(out.size()))) out.shrink();
    return dotdot;
  }
  if (rooted) return dotdot;
  if (out.size() > 0) out.append(separatorOf(style));
  out.append('.');
  out.append('.');
  return out.size();
}

// The parts of a non-empty path after its volume, cleaned into `out`.
void cleanParts(PathStyle style, std::string_view path, LazyBuffer& out) {
  const bool rooted = isSeparator(style, path[0]);
  const size_t n = path.size();
  size_t r = 0, dotdot = 0;  // dotdot: where ".." can no longer back up
  if (rooted) {
    out.append(separatorOf(style));
    r = dotdot = 1;
  }

  while (r < n) {
    if (isSeparator(style, path[r]) || partIs(style, path, r, ".")) {
      ++r;  // empty and "." parts vanish
    } else if (partIs(style, path, r, "..")) {
      r += 2;
      dotdot = backUp(style, out, dotdot, rooted);
    } else {
      if (out.size() != (rooted ? 1 : 0)) out.append(separatorOf(style));
      for (; r < n && !isSeparator(style, path[r]); ++r) out.append(path[r]);
    }
  }
}

}  // namespace

char separatorOf(PathStyle style) { return style == PathStyle::kWindows ? '\\' : '/'; }

std::string cleanPath(PathStyle style, std::string_view original) {
  const size_t volLen = volumeLength(style, original);
  std::string_view path = original.substr(volLen);
  if (path.empty()) return cleanVolume(style, original);

  LazyBuffer out(path, original.substr(0, volLen));
  cleanParts(style, path, out);
  if (out.size() == 0) out.append('.');
  if (style == PathStyle::kWindows && volLen == 0) keepRelative(out);
  return fromSlash(style, out.str());
}

std::string joinPath(PathStyle style, const std::vector<std::string_view>& parts) {
  std::string joined;
  if (style == PathStyle::kPOSIX) {
    for (std::string_view part : parts) {
      if (part.empty()) continue;
      if (!joined.empty()) joined += '/';
      joined += part;
    }
    return joined.empty() ? joined : cleanPath(style, joined);
  }

  char last = 0;
  for (std::string_view part : parts) {
    if (joined.empty() || last == ':') {
      // The first non-empty part goes in as it is, and "C:" + "x" stays
      // relative to the drive's current folder: "C:x".
    } else if (isSeparator(style, last)) {
      // Leading separators would make "\" + "\x" a network path.
      while (!part.empty() && isSeparator(style, part.front())) part.remove_prefix(1);
      // "\" + "??" must not become the device prefix "\??\".
      if (joined.size() == 1 && part.starts_with("??") &&
          (part.size() == 2 || isSeparator(style, part[2]))) {
        joined += ".\\";
      }
    } else {
      joined += '\\';
      last = '\\';
    }
    if (!part.empty()) {
      joined += part;
      last = part.back();
    }
  }
  return joined.empty() ? joined : cleanPath(style, joined);
}

std::string baseName(PathStyle style, std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isSeparator(style, path.back())) path.remove_suffix(1);
  path.remove_prefix(volumeLength(style, path));
  size_t i = path.size();
  while (i > 0 && !isSeparator(style, path[i - 1])) --i;
  path.remove_prefix(i);
  if (path.empty()) return std::string(1, separatorOf(style));
  return std::string(path);
}

PathParts splitPath(PathStyle style, std::string_view path) {
  size_t i = path.size();
  while (i > 0 && !isSeparator(style, path[i - 1])) --i;
  if (i == 0) return {std::string_view(), path};
  return {path.substr(0, i - 1), path.substr(i)};
}
