// The POSIX layer against real files; messages are glibc's and macOS's wording.
// Built only where platform_posix.cc is.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform.h"
#include "support/files.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Every test runs on its own fixture object and so gets its own TempDir. That is why names such as
// "folder", "file" and "missing" can come back from test to test without clashing.
class PlatformPosixTest : public ::testing::Test {
 protected:
  TempDir tmp_;
};

// Searches by exact name, since the tests do not count on any order of the listing. The pointer
// leads into `listing.entries`, so it holds only while that listing lives and its entries are not
// changed; null means no such entry.
const DirEntry* findEntry(const DirListing& listing, const std::string& name) {
  auto it = std::find_if(listing.entries.begin(), listing.entries.end(),
                         [&](const DirEntry& e) { return e.name == name; });
  return it == listing.entries.end() ? nullptr : &*it;
}

TEST_F(PlatformPosixTest, ListDirReportsKindsAndHiddenEntries) {
  tmp_.file("plain.run", 3);
  tmp_.file(".hidden");
  tmp_.dir("folder");
  fs::create_directory_symlink(tmp_.path() / "folder", tmp_.path() / "folder-link");
  // Creating a link does not need its target, so this one points nowhere. Both links must come
  // back with isLink set and isDir unset, even the one whose target is a folder: an entry tells
  // about the link itself.
  fs::create_symlink(tmp_.path() / "missing", tmp_.path() / "dangling");

  DirListing listing = listDir(tmp_.str());
  ASSERT_TRUE(listing.status) << listing.status.error().message();
  // Five entries were made: plain.run, .hidden, folder, folder-link and dangling. Listing "." and
  // ".." too would give seven.
  ASSERT_EQ(listing.entries.size(), 5u);
  EXPECT_FALSE(findEntry(listing, ".")) << "\".\" listed";
  EXPECT_FALSE(findEntry(listing, "..")) << "\"..\" listed";

  struct Want {
    const char* name;
    bool isDir;
    bool isLink;
  };
  for (const Want& want :
       {Want{"plain.run", false, false}, Want{".hidden", false, false}, Want{"folder", true, false},
        Want{"folder-link", false, true}, Want{"dangling", false, true}}) {
    const DirEntry* entry = findEntry(listing, want.name);
    // Fatal, because the next lines read through the pointer.
    ASSERT_TRUE(entry) << want.name << " missing";
    EXPECT_EQ(entry->isDir, want.isDir) << want.name;
    EXPECT_EQ(entry->isLink, want.isLink) << want.name;
  }
}

TEST_F(PlatformPosixTest, ListDirFailuresNameTheOperation) {
  std::string missing = tmp_.str() + "/missing";
  std::string file = tmp_.file("file");

  DirListing gone = listDir(missing);
  ASSERT_FALSE(gone.status);
  // The message has the form "<operation> <path>: <reason>", with the path just as the caller gave
  // it.
  EXPECT_EQ(gone.status.error().message(), "open " + missing + ": no such file or directory");
  EXPECT_TRUE(gone.entries.empty());

  // A file opens fine and fails only when listed.
  DirListing notDir = listDir(file);
  ASSERT_FALSE(notDir.status);
  EXPECT_EQ(notDir.status.error().message(), "readdir " + file + ": not a directory");
  EXPECT_TRUE(notDir.entries.empty());
}

TEST_F(PlatformPosixTest, IsDirectoryFollowsLinks) {
  tmp_.dir("folder");
  std::string file = tmp_.file("file");
  fs::create_directory_symlink(tmp_.path() / "folder", tmp_.path() / "link");
  EXPECT_TRUE(platform::isDirectory(tmp_.str() + "/folder"));
  EXPECT_TRUE(platform::isDirectory(tmp_.str() + "/link"));
  EXPECT_FALSE(platform::isDirectory(file));
  // The answer is a plain bool, so a missing path reads the same as a file: not a directory.
  EXPECT_FALSE(platform::isDirectory(tmp_.str() + "/missing"));
}

TEST_F(PlatformPosixTest, FileSizeFollowsLinks) {
  // Cut to 32 bits this size would read as 705'032'704, so a narrow type anywhere on the way shows
  // up below.
  std::string file = tmp_.file("big.run", 5'000'000'000);  // sparse; beyond 32 bits
  std::string link = tmp_.str() + "/link.run";
  std::string dangling = tmp_.str() + "/dangling.run";
  fs::create_symlink(file, link);
  fs::create_symlink(tmp_.path() / "missing", dangling);

  Result<int64_t> size = platform::fileSize(file);
  ASSERT_TRUE(size) << size.error().message();
  EXPECT_EQ(*size, 5'000'000'000);
  // The size of the link itself would be the length of the target's path, a few dozen bytes; the
  // target's size proves that the link was followed.
  Result<int64_t> linked = platform::fileSize(link);
  ASSERT_TRUE(linked) << linked.error().message();
  EXPECT_EQ(*linked, 5'000'000'000);

  Result<int64_t> broken = platform::fileSize(dangling);
  ASSERT_FALSE(broken);
  // The reason comes from the absent target, but the path named is the link that was asked for.
  EXPECT_EQ(broken.error().message(), "stat " + dangling + ": no such file or directory");
}

TEST_F(PlatformPosixTest, AppendFileAppendsWholeContent) {
  // Larger than one read, with every byte value in it.
  std::string content;
  // 7 and 256 share no factor, so i * 7 % 256 runs through all 256 byte values before it repeats,
  // NUL and line breaks among them.
  for (int i = 0; i < 200'000; ++i) content += static_cast<char>(i * 7 % 256);
  std::string path = tmp_.str() + "/run.run";
  // The unnamed stream dies at the end of this statement, which flushes and closes the file before
  // it is read back.
  std::ofstream(path, std::ios::binary) << content;

  std::string out = "before|";
  Status status = appendFile(path, out);
  ASSERT_TRUE(status) << status.error().message();
  // 7 is the length of "before|": the content is added behind what the string held, not put in its
  // place.
  EXPECT_EQ(out.size(), 7 + content.size());
  // Compared inside EXPECT_TRUE, so that a failure does not print both 200'000-byte strings.
  EXPECT_TRUE(out == "before|" + content);

  std::string empty = tmp_.file("empty.run");
  std::string unchanged = "x";
  // An empty file is a success that adds nothing, not a failure.
  ASSERT_TRUE(appendFile(empty, unchanged));
  EXPECT_EQ(unchanged, "x");
}

TEST_F(PlatformPosixTest, AppendFileFailures) {
  std::string folder = tmp_.dir("x.run");
  std::string missing = tmp_.str() + "/missing.run";
  std::string out;

  Status notFile = appendFile(folder, out);
  ASSERT_FALSE(notFile);
  // A folder can be opened for reading; it is the first read that fails, hence "read" here and
  // "open" for the missing file below.
  EXPECT_EQ(notFile.error().message(), "read " + folder + ": is a directory");

  Status gone = appendFile(missing, out);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "open " + missing + ": no such file or directory");
}

TEST_F(PlatformPosixTest, ModificationTimeInNanosecondsSince1970FollowingLinks) {
  std::string folder = tmp_.dir("folder");
  std::string file = tmp_.file("folder/file");
  std::string link = tmp_.str() + "/link";
  fs::create_directory_symlink(folder, link);

  // A file made now shows the time now: the clock's start is 1970 and its unit the nanosecond.
  Result<platform::WallTime> fresh = platform::modificationTime(file);
  ASSERT_TRUE(fresh) << fresh.error().message();
  // Nanoseconds divided by 1e9 give seconds. A double cannot hold today's count to the last
  // nanosecond, which does not matter with 60 seconds of leeway.
  EXPECT_NEAR(static_cast<double>(fresh->time_since_epoch().count()) / 1e9,
              static_cast<double>(std::time(nullptr)), 60);

  fs::file_time_type then = fs::file_time_type::clock::now() - std::chrono::hours(24 * 3650);
  // Has to come after the file was made, as creating an entry sets the folder's time to now.
  // Changing the file's own time on the next line leaves the folder's alone.
  fs::last_write_time(folder, then);
  fs::last_write_time(file, then + std::chrono::nanoseconds(1'234'567'891));
  Result<platform::WallTime> folderTime = platform::modificationTime(folder);
  Result<platform::WallTime> fileTime = platform::modificationTime(file);
  Result<platform::WallTime> linkTime = platform::modificationTime(link);
  ASSERT_TRUE(folderTime && fileTime && linkTime);
  // The difference of the two times is compared, so the start of the file clock used to set them
  // plays no part. The last digit is not zero: a time cut to microseconds would fail.
  EXPECT_EQ(*fileTime - *folderTime, std::chrono::nanoseconds{1'234'567'891});
  // The link was made just now and its target is dated ten years back, so the link's own time
  // could not pass for the target's.
  EXPECT_EQ(*linkTime, *folderTime) << "a link gives its target's time";
  // The folder was set back 3650 days and must come out more than 3000 days before `fresh`.
  // Starting the product with int64_t keeps it from overflowing int.
  EXPECT_LT(*folderTime,
            *fresh - std::chrono::nanoseconds{int64_t{3600} * 24 * 3000 * 1'000'000'000});

  std::string missing = tmp_.str() + "/missing";
  Result<platform::WallTime> gone = platform::modificationTime(missing);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message(), "stat " + missing + ": no such file or directory");
}

TEST_F(PlatformPosixTest, RealPathResolvesLinksAndDots) {
  // The temp folder may itself lie behind a link, as /tmp does on macOS, so the expected paths are
  // built on its resolved name.
  std::string base = fs::canonical(tmp_.path()).string();
  tmp_.dir("a/b");
  std::string file = tmp_.file("a/b/file");
  fs::create_directory_symlink(tmp_.path() / "a", tmp_.path() / "to-a");
  // A relative target counts from the folder that holds the link, so this goes to-b, to-a/b, a/b.
  fs::create_directory_symlink("to-a/b", tmp_.path() / "to-b");  // relative, through another link
  fs::create_symlink(tmp_.path() / "missing", tmp_.path() / "dangling");

  struct Case {
    std::string path;
    std::string want;
  } cases[] = {
      {tmp_.str() + "/a/b", base + "/a/b"},
      {tmp_.str() + "/to-a/b/../b//", base + "/a/b"},
      {tmp_.str() + "/to-b", base + "/a/b"},
      {tmp_.str() + "/to-b/file", base + "/a/b/file"},
      {file, base + "/a/b/file"},
      {".", fs::current_path().string()},
  };
  // In the second case to-a leads to a, "b/.." goes down and back up, the last b stays and the
  // trailing slashes go, which leaves a/b.
  for (const Case& c : cases) {
    Result<std::string> real = platform::realPath(c.path);
    ASSERT_TRUE(real) << c.path << ": " << real.error().message();
    EXPECT_EQ(*real, c.want) << c.path;
  }
  for (const std::string& bad : {tmp_.str() + "/dangling", tmp_.str() + "/a/missing"}) {
    Result<std::string> real = platform::realPath(bad);
    ASSERT_FALSE(real) << bad;
    // On failure the message names the path as asked, not how far it was resolved.
    EXPECT_EQ(real.error().message(), "realpath " + bad + ": no such file or directory");
  }
}

TEST_F(PlatformPosixTest, PrivateFoldersAndFilesAreCheckedAndMended) {
  using Verdict = platform::Privacy::Verdict;
  // The folder's declarator comes first and is finished before the file inside it is made.
  std::string folder = tmp_.dir("open"), file = tmp_.file("open/f", 1);
  fs::permissions(folder, fs::perms::all);
  // Setting the modes outright makes them independent of the umask, so `was` can be compared with
  // fixed text.
  fs::permissions(file, static_cast<fs::perms>(0664));
  Result<platform::Privacy> checked = platform::checkPrivateDir(folder);
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->verdict, Verdict::kMended);
  // `was` is the mode before the mending, as four octal digits. A folder ends at 0700, a file at
  // 0600.
  EXPECT_EQ(checked->was, "0777");
  EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all);
  checked = platform::checkPrivateFile(file);
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->verdict, Verdict::kMended);
  EXPECT_EQ(checked->was, "0664");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  // Now private; a read-only folder of the user's is left read-only.
  EXPECT_EQ(platform::checkPrivateDir(folder)->verdict, Verdict::kPrivate);
  // Mode 0500 gives nothing to group and others, and that is what counts; the user's own missing
  // write bit is no reason to mend.
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_EQ(platform::checkPrivateDir(folder)->verdict, Verdict::kPrivate);
  // Under 0500 only root could delete the file inside, so the write bit is given back.
  fs::permissions(folder, fs::perms::owner_all);
  // A missing file is a verdict, not an error: the Result holds a value.
  EXPECT_EQ(platform::checkPrivateFile(folder + "/missing")->verdict, Verdict::kMissing);
  // The user's link to the user's folder is the folder.
  fs::create_directory_symlink(folder, tmp_.path() / "link");
  EXPECT_EQ(platform::checkPrivateDir((tmp_.path() / "link").string())->verdict, Verdict::kPrivate);
  Result<platform::Privacy> notFolder = platform::checkPrivateDir(file);
  // The wrong kind of object is an error instead of a verdict.
  ASSERT_FALSE(notFolder);
  EXPECT_EQ(notFolder.error().message(), "stat " + file + ": not a directory");
}

TEST_F(PlatformPosixTest, WhatAnotherUserOwnsIsRefusedByName) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to another user";
  using Verdict = platform::Privacy::Verdict;
  std::string theirs = tmp_.dir("theirs"), file = tmp_.file("f", 1);
  // Wide open on purpose: had the check mended before looking at the owner, the mode read at the
  // end would no longer be 0777.
  fs::permissions(theirs, fs::perms::all);
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(file.c_str(), 4242424, 4242424), 0);  // a user without a name
  std::string mine = tmp_.dir("mine"), theirLink = (tmp_.path() / "their-link").string();
  fs::create_directory_symlink(mine, theirLink);
  // lchown changes the link itself; chown would follow it and give `mine` away.
  ASSERT_EQ(::lchown(theirLink.c_str(), 65534, 65534), 0);
  // The two links cross over: the user's own link to a folder of theirs, and their link to the
  // user's own folder. Either owner being someone else is enough for a refusal.
  fs::create_directory_symlink(theirs, tmp_.path() / "my-link");
  struct Case {
    std::string path;
    bool folder;
    const char* owner;
  } cases[] = {
      {theirs, true, "nobody"},
      {(tmp_.path() / "my-link").string(), true, "nobody"},
      {theirLink, true, "nobody"},
      {file, false, "4242424"},
  };
  for (const Case& c : cases) {
    Result<platform::Privacy> checked =
        c.folder ? platform::checkPrivateDir(c.path) : platform::checkPrivateFile(c.path);
    ASSERT_TRUE(checked) << c.path;
    EXPECT_EQ(checked->verdict, Verdict::kRefused) << c.path;
    // The owner is given by name where the system knows one, else by number, as with 4242424.
    EXPECT_EQ(checked->owner, c.owner) << c.path;
  }
  // Nothing of theirs was mended.
  EXPECT_EQ(fs::status(theirs).permissions(), fs::perms::all);
}

TEST(PlatformPosix, SystemErrorReadsLowerCase) {
  EXPECT_EQ(platform::systemError("open", "a b/c", ENOENT).message(),
            "open a b/c: no such file or directory");
  // The system's text starts with a capital ("Is a directory"); the message has it in lower case
  // after the colon.
  EXPECT_EQ(platform::systemError("read", "d", EISDIR).message(), "read d: is a directory");
  // Without a path, the operation is followed straight by the colon.
  EXPECT_EQ(platform::systemError("getentropy", ENOSYS).message(),
            "getentropy: function not implemented");
}

// The argument vector as the kernel lays it out: the strings one after another.
TEST(PlatformPosix, HideArgumentSecretOverwritesInPlaceWithinTheArgumentsRoom) {
  using namespace std::string_literals;
  struct Case {
    std::string shown;
    std::string want;  // the argument's 21 bytes afterwards, its NUL included
  } cases[] = {
      {"http://u:***@h/p", "http://u:***@h/p\0\0\0\0\0"s},
      {"http://u:***@h/p/too/long", "http://u:***@h/p/too\0"s},
  };
  for (const Case& c : cases) {
    // Built anew for each case, as the call writes into it.
    std::string memory = "razuviz\0http://u:secret1@h/p\0-watch\0"s;
    // "razuviz" and its NUL take bytes 0 to 7, the address bytes 8 to 28, and "-watch" starts at
    // 29.
    char* argv[] = {memory.data(), memory.data() + 8, memory.data() + 29, nullptr};
    platform::hideArgumentSecret(argv, 1, c.shown);
    EXPECT_EQ(memory.substr(8, 21), c.want) << c.shown;
    EXPECT_EQ(memory.substr(0, 8), "razuviz\0"s) << "the other arguments stay";
    EXPECT_EQ(memory.substr(29), "-watch\0"s);
  }
}

}  // namespace
