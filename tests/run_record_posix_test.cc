// The record's folder and files on POSIX systems: their modes and owners, and folders it cannot
// write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform.h"
#include "run_record.h"
#include "support/log_capture.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;  // Debian's "nobody", another user than root
constexpr const char* kEndpoint = "http://h:80/";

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

class RunRecordPOSIXTest : public ::testing::Test {
 protected:
  fs::path dir() const { return tmp_.path() / "state"; }
  fs::path file() const { return dir() / "finished-runs.db"; }
  std::string root() const { return (tmp_.path() / "save").string(); }

  // A run file where discovery finds them, and its record as the file is now.
  StoredRun runFile(const std::string& name) {
    std::string path = tmp_.file(
        fs::path("save") / "steam" / "76561198000000001" / "profile1" / "saves" / "history" / name,
        5);
    Result<platform::FileStamp> stamp = platform::fileStamp(path);
    EXPECT_TRUE(stamp);
    return {path, "76561198000000001", stamp ? *stamp : platform::FileStamp{}, 0};
  }

  std::unique_ptr<RunRecord> start(RunBook& book, const fs::path& in) {
    LogCapture capture([this](std::string_view line) { lines_.emplace_back(line); });
    return RunRecord::start(in.string(), kEndpoint, {root(), 3}, book, std::tm{});
  }

  std::string readLine(int finished) const {
    return "read the record of finished runs from " + file().string() + ": " +
           std::to_string(finished) + " finished, 0 rejected, 0 changed or gone";
  }

  // A record in dir() that has kept one run, closed.
  StoredRun recordOne() {
    StoredRun run = runFile("a.run");
    RunBook book(platform::nativePathStyle());
    auto record = start(book, dir());
    EXPECT_TRUE(record && record->keep(std::vector{run}));
    lines_.clear();
    return run;
  }

  TempDir tmp_;
  std::vector<std::string> lines_;
};

TEST_F(RunRecordPOSIXTest, FolderAndFilesAreTheUsersAloneWhateverTheUmask) {
  fs::path deep = tmp_.path() / "state" / "razuviz";
  Umask open(0);
  RunBook book(platform::nativePathStyle());
  auto record = start(book, deep);
  ASSERT_TRUE(record);
  StoredRun run = runFile("a.run");
  ASSERT_TRUE(record->keep(std::vector{run}));
  EXPECT_EQ(modeOf(tmp_.path() / "state"), 0700u);
  EXPECT_EQ(modeOf(deep), 0700u);
  EXPECT_EQ(modeOf(deep / "finished-runs.db"), 0600u);
  EXPECT_EQ(modeOf(deep / "finished-runs.db-wal"), 0600u);
  EXPECT_FALSE(fs::exists(deep / "finished-runs.db-shm"));
}

TEST_F(RunRecordPOSIXTest, MakePrivateDirLeavesAnExistingFolderAsItIs) {
  fs::path made = tmp_.dir("made");
  fs::permissions(made, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_TRUE(platform::makePrivateDir(made.string()));
  EXPECT_EQ(modeOf(made), 0750u);
}

TEST_F(RunRecordPOSIXTest, LooseModesAreMendedEachInOneLine) {
  StoredRun run = recordOne();
  fs::permissions(dir(), fs::perms::all);
  fs::permissions(file(), static_cast<fs::perms>(0666));
  tmp_.file(fs::path("state") / "finished-runs.db-shm");
  fs::permissions(file().string() + "-shm", static_cast<fs::perms>(0644));
  RunBook book(platform::nativePathStyle());
  ASSERT_TRUE(start(book, dir()));
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "made " + dir().string() + " private (it was 0777)",
                        "made " + file().string() + " private (it was 0666)",
                        "made " + file().string() + "-shm private (it was 0644)", readLine(1)}));
  EXPECT_EQ(modeOf(dir()), 0700u);
  EXPECT_EQ(modeOf(file()), 0600u);
  EXPECT_TRUE(book.isFinished(run.path));
}

TEST_F(RunRecordPOSIXTest, ALinkOfTheUsersToTheUsersFolderIsFine) {
  StoredRun run = recordOne();
  fs::create_directory_symlink(dir(), tmp_.path() / "link");
  RunBook book(platform::nativePathStyle());
  ASSERT_TRUE(start(book, tmp_.path() / "link"));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].ends_with(": 1 finished, 0 rejected, 0 changed or gone")) << lines_[0];
  EXPECT_TRUE(book.isFinished(run.path));
}

// Root can hand files to another user, which is all an ownership check needs to be shown.
TEST_F(RunRecordPOSIXTest, WhatAnotherUserOwnsIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give files to another user";
  struct Case {
    const char* what;
    std::function<fs::path()> plant;  // the folder to use
    std::function<fs::path()> named;  // what the line names
  } cases[] = {
      {"the folder", [&] { return dir(); }, [&] { return dir(); }},
      {"a link to it", [&] { return tmp_.path() / "link"; }, [&] { return tmp_.path() / "link"; }},
      {"the store", [&] { return dir(); }, [&] { return file(); }},
      {"its log", [&] { return dir(); }, [&] { return fs::path(file().string() + "-wal"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredRun run = recordOne();
    fs::create_directory_symlink(dir(), tmp_.path() / "link");
    tmp_.file(fs::path("state") / "finished-runs.db-wal");
    fs::path foreign = c.named();
    ASSERT_EQ(::lchown(foreign.c_str(), kNobody, kNobody), 0);
    RunBook book(platform::nativePathStyle());
    EXPECT_FALSE(start(book, c.plant()));
    EXPECT_EQ(lines_,
              (std::vector<std::string>{"the record of finished runs in " + foreign.string() +
                                        " is owned by nobody, not by you: running "
                                        "without a record"}));
    EXPECT_FALSE(book.isFinished(run.path));
    fs::remove_all(dir());
    fs::remove(tmp_.path() / "link");
    lines_.clear();
  }
}

// Runs `check` in a child process as `uid` (when root; as itself otherwise) and gives what it
// wrote: empty when every check held.
std::string runAs(uid_t uid, const std::function<std::string()>& check) {
  int out[2];
  if (::pipe(out) != 0) return "pipe failed";
  pid_t child = ::fork();
  if (child == 0) {
    ::close(out[0]);
    std::string failed = (::geteuid() != 0 || (::setgid(uid) == 0 && ::setuid(uid) == 0))
                             ? check()
                             : "cannot become the user";
    (void)!::write(out[1], failed.data(), failed.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) got.append(buf, size_t(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got;
}

TEST_F(RunRecordPOSIXTest, ARecordInAFolderThatCannotBeWrittenIsReadAndKept) {
  uid_t player = ::geteuid() == 0 ? kNobody : ::geteuid();
  ASSERT_EQ(::chown(tmp_.path().c_str(), player, player), 0);
  std::string failed = runAs(player, [&]() -> std::string {
    StoredRun run = recordOne();
    StoredRun later = runFile("b.run");
    fs::permissions(dir(), fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(dir().c_str(), W_OK) == 0) return "";  // permissions are not enforced here
    RunBook book(platform::nativePathStyle());
    auto record = start(book, dir());
    std::string expected = "the record of finished runs in " + file().string() +
                           " cannot be written (write " + dir().string() +
                           ": permission denied): using what it holds, booking nothing new";
    if (!record) return "no record";
    if (lines_ != std::vector<std::string>{expected, readLine(1)}) {
      return "lines: " + testing::PrintToString(lines_);
    }
    if (!book.isFinished(run.path)) return "the run is not finished";
    if (!record->keep(std::vector{later}) || !record->endPass()) return "keeping failed";
    record.reset();
    fs::permissions(dir(), fs::perms::owner_all);
    RunBook again(platform::nativePathStyle());
    lines_.clear();
    if (!start(again, dir()) || lines_ != std::vector<std::string>{readLine(1)}) {
      return "after: " + testing::PrintToString(lines_);
    }
    return "";
  });
  EXPECT_EQ(failed, "");
}

TEST_F(RunRecordPOSIXTest, ARecordThatCannotBeWrittenCannotForgetAndIsNotUsed) {
  uid_t player = ::geteuid() == 0 ? kNobody : ::geteuid();
  ASSERT_EQ(::chown(tmp_.path().c_str(), player, player), 0);
  std::string failed = runAs(player, [&]() -> std::string {
    StoredRun run = recordOne();
    tmp_.file(fs::path("state") / "forget");
    fs::permissions(dir(), fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(dir().c_str(), W_OK) == 0) return "";  // permissions are not enforced here
    RunBook book(platform::nativePathStyle());
    if (start(book, dir())) return "a record";
    std::vector<std::string> expected = {"cannot forget the record of finished runs in " +
                                         file().string() + ": write " + dir().string() +
                                         ": permission denied; running without a record"};
    if (lines_ != expected) return "lines: " + testing::PrintToString(lines_);
    if (book.isFinished(run.path)) return "the run is finished";
    return "";
  });
  EXPECT_EQ(failed, "");
}

TEST_F(RunRecordPOSIXTest, AFolderThatCannotBeWrittenWithoutARecordMeansNoRecord) {
  uid_t player = ::geteuid() == 0 ? kNobody : ::geteuid();
  ASSERT_EQ(::chown(tmp_.path().c_str(), player, player), 0);
  std::string failed = runAs(player, [&]() -> std::string {
    fs::create_directory(dir());
    fs::permissions(dir(), fs::perms::owner_read | fs::perms::owner_exec);
    if (::access(dir().c_str(), W_OK) == 0) return "";  // permissions are not enforced here
    RunBook book(platform::nativePathStyle());
    if (start(book, dir())) return "a record";
    if (lines_.size() != 1 ||
        !lines_[0].starts_with("cannot keep a record of finished runs in " + dir().string() +
                               ": create " + file().string() + ": permission denied")) {
      return "lines: " + testing::PrintToString(lines_);
    }
    return "";
  });
  EXPECT_EQ(failed, "");
}

}  // namespace
