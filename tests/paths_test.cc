#include "paths.h"

#include <gtest/gtest.h>

namespace {

struct CleanCase {
  const char* in;
  const char* want;
};

TEST(CleanPath, Posix) {
  const CleanCase cases[] = {
      // Already clean.
      {"abc", "abc"},
      {"a/b/c", "a/b/c"},
      {".", "."},
      {"..", ".."},
      {"../../abc", "../../abc"},
      {"/abc", "/abc"},
      {"/", "/"},
      // Empty becomes the current folder.
      {"", "."},
      // Trailing separators go, unless the path is the root.
      {"abc/", "abc"},
      {"./", "."},
      {"../../", "../.."},
      {"/abc/", "/abc"},
      // Runs of separators collapse.
      {"abc//def//ghi", "abc/def/ghi"},
      {"//abc", "/abc"},
      {"///abc", "/abc"},
      {"//abc//", "/abc"},
      // "." parts vanish.
      {"abc/./def", "abc/def"},
      {"/./abc/def", "/abc/def"},
      {"abc/.", "abc"},
      // ".." removes the part before it, is dropped after the root and kept at the start.
      {"abc/def/ghi/../jkl", "abc/def/jkl"},
      {"abc/def/../ghi/../jkl", "abc/jkl"},
      {"abc/def/..", "abc"},
      {"abc/def/../..", "."},
      {"/abc/def/../..", "/"},
      {"abc/def/../../..", ".."},
      {"/abc/def/../../..", "/"},
      {"abc/def/../../../ghi/jkl/../../../mno", "../../mno"},
      {"/../abc", "/abc"},
      {"abc/./../def", "def"},
      {"abc//./../def", "def"},
      {"abc/../../././../def", "../../def"},
      // Backslashes are ordinary characters here.
      {"a\\b/../c", "c"},
      {"C:\\x", "C:\\x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanPath(PathStyle::kPOSIX, c.in), c.want) << "cleanPath(" << c.in << ")";
    EXPECT_EQ(cleanPath(PathStyle::kPOSIX, c.want), c.want) << "cleanPath(" << c.want << ")";
  }
}

TEST(CleanPath, Windows) {
  const CleanCase cases[] = {
      {"", "."},
      {"abc\\def\\..\\..\\..", ".."},
      {"abc/def/../ghi", "abc\\ghi"},
      {"a\\\\b\\.\\c\\", "a\\b\\c"},
      {"\\", "\\"},
      {"/", "\\"},
      {"\\..\\abc", "\\abc"},
      // A drive prefix stays; after it the path may be rooted or relative.
      {"c:", "c:."},
      {"c:\\", "c:\\"},
      {"c:\\abc", "c:\\abc"},
      {"c:abc\\..\\..\\.\\.\\..\\def", "c:..\\..\\def"},
      {"c:\\abc\\def\\..\\..", "c:\\"},
      {"c:\\..\\abc", "c:\\abc"},
      {"c:..\\abc", "c:..\\abc"},
      {"c:\\b:\\..\\..\\..\\d", "c:\\d"},
      {"C:/Users/me/", "C:\\Users\\me"},
      // A network share is part of the prefix: ".." does not climb out of it.
      {"\\\\host\\share\\foo\\..\\bar", "\\\\host\\share\\bar"},
      {"//host/share/foo/../baz", "\\\\host\\share\\baz"},
      {"\\\\host\\share\\foo\\..\\..\\..\\..\\bar", "\\\\host\\share\\bar"},
      {"\\\\host\\share\\..\\x", "\\\\host\\share\\x"},
      {"\\\\a\\b", "\\\\a\\b"},
      {"\\\\i\\..\\c$", "\\\\i\\..\\c$"},
      {"//abc", "\\\\abc"},
      {"///abc", "\\\\\\abc"},
      {"//abc//", "\\\\abc\\\\"},
      // Device paths keep their first element.
      {"\\\\.\\C:\\a\\..\\..\\..\\..\\bar", "\\\\.\\C:\\bar"},
      {"\\\\.\\C:\\\\\\\\a", "\\\\.\\C:\\a"},
      {"\\\\?\\C:\\", "\\\\?\\C:\\"},
      {"\\\\?\\C:\\a", "\\\\?\\C:\\a"},
      {"\\??\\C:\\", "\\??\\C:\\"},
      {"\\\\.\\UNC\\host\\share\\a\\..\\..\\b", "\\\\.\\UNC\\host\\share\\b"},
      // A relative path must not turn into a drive or device path.
      {"a/../c:", ".\\c:"},
      {"a\\..\\c:", ".\\c:"},
      {"a/../c:/a", ".\\c:\\a"},
      {"a/../../c:", "..\\c:"},
      {".\\c:", ".\\c:"},
      {".\\c:foo", ".\\c:foo"},
      {"foo:bar", "foo:bar"},
      {"\\a\\..\\??\\c:\\x", "\\.\\??\\c:\\x"},
      {"\\.\\:", "\\.\\:"},
      {"/./:", "\\.\\:"},
      {"\\a\\..\\:x", "\\.\\:x"},
      // A bare volume: only a drive gains the "." of its current folder, and every slash turns.
      {"/:", "\\:."},
      {"\\:", "\\:."},
      {"/??", "\\??"},
      {"\\??\\", "\\??\\"},
      {"/?\?/", "\\??\\"},  // "?\?" keeps the compiler from reading a trigraph
      {"\\??\\C:", "\\??\\C:"},
      {"//?/C:", "\\\\?\\C:"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cleanPath(PathStyle::kWindows, c.in), c.want) << "cleanPath(" << c.in << ")";
    // A clean path stays as it is.
    EXPECT_EQ(cleanPath(PathStyle::kWindows, c.want), c.want) << "cleanPath(" << c.want << ")";
  }
}

struct JoinCase {
  std::vector<std::string_view> parts;
  const char* want;
};

TEST(JoinPath, Posix) {
  const JoinCase cases[] = {
      {{}, ""},
      {{""}, ""},
      {{"", ""}, ""},
      {{"a"}, "a"},
      {{"a", "b", "c"}, "a/b/c"},
      {{"a", ""}, "a"},
      {{"", "b"}, "b"},
      {{"a", "", "b"}, "a/b"},
      {{"a/", "b"}, "a/b"},
      {{"a/", "/b"}, "a/b"},
      {{"/", "a"}, "/a"},
      {{"/", ""}, "/"},
      {{"a", ".."}, "."},
      {{"a", "..", ".."}, ".."},
      // A relative root stays relative; a root that is "." or oddly written gets normal.
      {{"saves", "steam"}, "saves/steam"},
      {{"./saves/", "steam"}, "saves/steam"},
      {{"../saves", "steam"}, "../saves/steam"},
      {{".", "steam"}, "steam"},
      {{"/home//me/.", "steam", "123"}, "/home/me/steam/123"},
      // Names are taken as they are, pattern-like characters included.
      {{"/s[1]*?", "steam"}, "/s[1]*?/steam"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (auto p : c.parts) shown.append("\"").append(p).append("\" ");
    EXPECT_EQ(joinPath(PathStyle::kPOSIX, c.parts), c.want) << "joinPath(" << shown << ")";
  }
}

TEST(JoinPath, Windows) {
  const JoinCase cases[] = {
      {{}, ""},
      {{"", ""}, ""},
      {{"directory", "file"}, "directory\\file"},
      {{"C:\\Windows\\", "System32"}, "C:\\Windows\\System32"},
      {{"C:\\Windows\\", ""}, "C:\\Windows"},
      {{"C:\\", "Windows"}, "C:\\Windows"},
      // A bare drive stays relative to that drive's current folder.
      {{"C:", "a"}, "C:a"},
      {{"C:", "a\\b"}, "C:a\\b"},
      {{"C:", "a", "b"}, "C:a\\b"},
      {{"C:", "", "b"}, "C:b"},
      {{"C:", ""}, "C:."},
      {{"C:", "\\a"}, "C:\\a"},
      {{"C:.", "a"}, "C:a"},
      {{"C:a", "b", "d"}, "C:a\\b\\d"},
      {{"\\\\host\\share", "foo"}, "\\\\host\\share\\foo"},
      {{"//host/share", "foo/bar"}, "\\\\host\\share\\foo\\bar"},
      {{"\\\\host\\share", "..", "x"}, "\\\\host\\share\\x"},
      {{"\\"}, "\\"},
      {{"\\", "a", "b"}, "\\a\\b"},
      // Parts that are not a share must not join into one.
      {{"\\", "\\\\a\\b", "c"}, "\\a\\b\\c"},
      {{"\\\\", "a", "b"}, "\\\\a\\b"},
      {{"\\", "??\\a"}, "\\.\\??\\a"},
      {{"a:\\b\\c", "x\\..\\y:\\..\\..\\z"}, "a:\\b\\z"},
      // The save layout as the program builds it.
      {{"C:\\Users\\me\\AppData\\Roaming\\Brindlemoor", "steam"},
       "C:\\Users\\me\\AppData\\Roaming\\Brindlemoor\\steam"},
      {{"..\\root", "steam"}, "..\\root\\steam"},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (auto p : c.parts) shown.append("\"").append(p).append("\" ");
    EXPECT_EQ(joinPath(PathStyle::kWindows, c.parts), c.want) << "joinPath(" << shown << ")";
  }
}

TEST(BaseName, BothStyles) {
  struct Case {
    PathStyle style;
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {PathStyle::kPOSIX, "", "."},
      {PathStyle::kPOSIX, ".", "."},
      {PathStyle::kPOSIX, "/.", "."},
      {PathStyle::kPOSIX, "/", "/"},
      {PathStyle::kPOSIX, "////", "/"},
      {PathStyle::kPOSIX, "x/", "x"},
      {PathStyle::kPOSIX, "abc", "abc"},
      {PathStyle::kPOSIX, "abc/def", "def"},
      {PathStyle::kPOSIX, "a/b/.x", ".x"},
      {PathStyle::kPOSIX, "/s/steam/1/profile/saves/history/a.run", "a.run"},
      {PathStyle::kPOSIX, "dir\\a.run", "dir\\a.run"},
      {PathStyle::kWindows, "", "."},
      {PathStyle::kWindows, "c:\\", "\\"},
      {PathStyle::kWindows, "c:.", "."},
      {PathStyle::kWindows, "c:\\a\\b", "b"},
      {PathStyle::kWindows, "c:a\\b", "b"},
      {PathStyle::kWindows, "c:a", "a"},
      {PathStyle::kWindows, "a/b\\c.run", "c.run"},
      {PathStyle::kWindows, "a\\b\\", "b"},
      {PathStyle::kWindows, "\\\\host\\share\\", "\\"},
      {PathStyle::kWindows, "\\\\host\\share\\a", "a"},
      {PathStyle::kWindows, "\\\\host\\share\\a\\b", "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(baseName(c.style, c.in), c.want)
        << "baseName(" << c.in << ") in style " << static_cast<int>(c.style);
  }
}

// Cut as written at the last separator, so that folder + separator + name
// gives the path back.
TEST(SplitPath, BothStyles) {
  struct Case {
    PathStyle style;
    const char* in;
    const char* folder;
    const char* name;
  };
  const Case cases[] = {
      {PathStyle::kPOSIX, "", "", ""},
      {PathStyle::kPOSIX, "a.run", "", "a.run"},
      {PathStyle::kPOSIX, "/a.run", "", "a.run"},
      {PathStyle::kPOSIX, "/s/history/a.run", "/s/history", "a.run"},
      {PathStyle::kPOSIX, "s//a.run", "s/", "a.run"},
      {PathStyle::kPOSIX, "dir\\a.run", "", "dir\\a.run"},
      {PathStyle::kWindows, "C:\\s\\history\\a.run", "C:\\s\\history", "a.run"},
      {PathStyle::kWindows, "a/b\\c.run", "a/b", "c.run"},
      {PathStyle::kWindows, "C:a.run", "", "C:a.run"},
  };
  for (const auto& c : cases) {
    PathParts parts = splitPath(c.style, c.in);
    EXPECT_EQ(parts.folder, c.folder) << c.in;
    EXPECT_EQ(parts.name, c.name) << c.in;
  }
}

}  // namespace
