// The record's folder and files on POSIX systems: their modes, and folders it cannot write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "log.h"
#include "platform.h"
#include "run_record.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Sets the umask while it lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

TEST(RunRecordPOSIXTest, FolderAndFilesAreTheUsersAloneWhateverTheUmask) {
  TempDir tmp;
  fs::path dir = tmp.path() / "state" / "razuviz";
  Umask open(0);
  std::tm now{};
  RunBook book(platform::nativePathStyle());
  LogCapture quiet([](std::string_view) {});
  auto record = RunRecord::start(dir.string(), "http://h:80/", book, now);
  ASSERT_TRUE(record);
  std::string run = tmp.file("a.run", 5);
  Result<platform::FileStamp> stamp = platform::fileStamp(run);
  ASSERT_TRUE(stamp);
  ASSERT_TRUE(record->book(std::vector<StoredRun>{{run, "1", *stamp, 0}}));
  EXPECT_EQ(modeOf(tmp.path() / "state"), 0700u);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(dir / "finished-runs.db"), 0600u);
  EXPECT_EQ(modeOf(dir / "finished-runs.db-wal"), 0600u);
  EXPECT_FALSE(fs::exists(dir / "finished-runs.db-shm"));
}

TEST(RunRecordPOSIXTest, AnExistingFolderKeepsItsMode) {
  TempDir tmp;
  fs::path dir = tmp.dir("state");
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(platform::makePrivateDir(dir.string()));
  EXPECT_EQ(modeOf(dir), 0750u);
}

TEST(RunRecordPOSIXTest, ReadOnlyFolderIsReadOrMeansNoRecord) {
  TempDir tmp;
  fs::path dir = tmp.dir("state");
  for (bool withStore : {false, true}) {
    SCOPED_TRACE(withStore ? "a store in it" : "an empty folder");
    fs::permissions(dir, fs::perms::owner_all);
    if (withStore) {
      RunBook book(platform::nativePathStyle());
      LogCapture quiet([](std::string_view) {});
      ASSERT_TRUE(RunRecord::start(dir.string(), "http://h:80/", book, std::tm{}));
    }
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(dir.c_str(), W_OK) == 0) GTEST_SKIP() << "permissions are not enforced here";
    std::vector<std::string> lines;
    LogCapture capture([&](std::string_view line) { lines.emplace_back(line); });
    RunBook book(platform::nativePathStyle());
    bool started = RunRecord::start(dir.string(), "http://h:80/", book, std::tm{}) != nullptr;
    ASSERT_EQ(lines.size(), 1u);
    // A store already there is read, read-only; none can be made.
    EXPECT_EQ(started, withStore);
    EXPECT_TRUE(lines[0].starts_with(withStore ? "read the record of finished runs from "
                                               : "cannot keep a record of finished runs in " +
                                                     dir.string() + ": "))
        << lines[0];
  }
}

}  // namespace
