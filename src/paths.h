// Joining and normalising paths lexically, in either style, without looking
// at the disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class PathStyle { kPOSIX, kWindows };

// The separator the style writes: a backslash in Windows style (which reads a slash too), a
// slash in POSIX style.
char separatorOf(PathStyle style);

// Normalises a path: runs of separators collapse, "." parts vanish, ".."
// removes the part before it (after a root it is dropped; at the start of a
// relative path it stays), a trailing separator goes unless the path is a
// root, an empty result is ".". Windows style turns "/" into "\" and keeps a
// drive ("C:") or network-share ("\\host\share") prefix unchanged.
std::string cleanPath(PathStyle style, std::string_view original);

// Joins the non-empty parts with the style's separator and normalises the
// result; only empty parts give empty text.
std::string joinPath(PathStyle style, const std::vector<std::string_view>& parts);

// The last element of a path ("." for an empty one).
std::string baseName(PathStyle style, std::string_view path);

// A path cut at its last separator, as written: the folder before it and the
// name after it; without a separator the folder is empty.
struct PathParts {
  std::string_view folder;
  std::string_view name;
};
PathParts splitPath(PathStyle style, std::string_view path);
