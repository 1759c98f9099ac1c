#include "run_record.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform.h"
#include "support/log_capture.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kEndpoint = "http://127.0.0.1:8080/api/upload";

// Runs the SQL on the file, as another program could have written it.
bool execOn(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  bool done = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return done;
}

// The paths the file's runs table holds for the endpoint, read by a program of its own.
std::vector<std::string> pathsIn(const std::string& file) {
  sqlite3* db = nullptr;
  std::vector<std::string> paths;
  if (sqlite3_open(file.c_str(), &db) == SQLITE_OK) {
    sqlite3_exec(
        db,
        "SELECT folders.path || name FROM runs JOIN folders ON folders.id = runs.folder"
        " ORDER BY 1",
        [](void* into, int, char** values, char**) {
          static_cast<std::vector<std::string>*>(into)->emplace_back(values[0]);
          return 0;
        },
        &paths, nullptr);
  }
  sqlite3_close(db);
  return paths;
}

bool markNewer(const std::string& file) {
  sqlite3* db = nullptr;
  bool marked =
      sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
      sqlite3_exec(db, ("PRAGMA user_version=" + std::to_string(RunStore::kFormat + 1)).c_str(),
                   nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return marked;
}

class RunRecordTest : public ::testing::Test {
 protected:
  std::string dir() const { return (tmp_.path() / "state").string(); }
  std::string file() const { return (tmp_.path() / "state" / "finished-runs.db").string(); }
  std::string root() const { return (tmp_.path() / "save").string(); }
  static fs::path history() {
    return fs::path("save") / "steam" / "76561198000000001" / "profile1" / "saves" / "history";
  }

  // A run file of `size` bytes where discovery finds them, and its record as the file is now.
  StoredRun runFile(const std::string& name, int size, int rejections = 0) {
    std::string path = tmp_.file(history() / name, static_cast<uintmax_t>(size));
    Result<platform::FileStamp> stamp = platform::fileStamp(path);
    EXPECT_TRUE(stamp);
    return {path, "76561198000000001", stamp ? *stamp : platform::FileStamp{}, rejections};
  }

  // RunRecord::start's result, and its lines in `lines_`.
  std::unique_ptr<RunRecord> start(RunBook& book, const std::string& endpoint = kEndpoint) {
    LogCapture capture([this](std::string_view line) { lines_.emplace_back(line); });
    return RunRecord::start(dir(), endpoint, {root(), 3}, book, tm_);
  }

  std::unique_ptr<RunStore> openStore() {
    StoreOpening opening = RunStore::open(file());
    auto* store = std::get_if<std::unique_ptr<RunStore>>(&opening);
    EXPECT_TRUE(store);
    return store ? std::move(*store) : nullptr;
  }

  std::string readLine(int finished, int rejected, int changed) const {
    return "read the record of finished runs from " + file() + ": " + std::to_string(finished) +
           " finished, " + std::to_string(rejected) + " rejected, " + std::to_string(changed) +
           " changed or gone";
  }

  TempDir tmp_;
  std::tm tm_ = [] {
    std::tm at{};  // 2027-01-02 03:04:05
    at.tm_year = 127;
    at.tm_mday = 2;
    at.tm_hour = 3;
    at.tm_min = 4;
    at.tm_sec = 5;
    return at;
  }();
  std::vector<std::string> lines_;
};

TEST_F(RunRecordTest, ANewRecordIsMadeAndReadsEmpty) {
  RunBook book(platform::nativePathStyle());
  auto record = start(book);
  ASSERT_TRUE(record);
  EXPECT_EQ(lines_, (std::vector<std::string>{readLine(0, 0, 0)}));
  EXPECT_TRUE(fs::exists(file()));
}

TEST_F(RunRecordTest, OnlyUnchangedFilesStartFinishedOrRejected) {
  StoredRun same = runFile("same.run", 100);
  StoredRun rejected = runFile("rejected.run", 100, 2);
  StoredRun resized = runFile("resized.run", 100);
  StoredRun touched = runFile("touched.run", 100);
  StoredRun vanished = runFile("vanished.run", 100);
  StoredRun elsewhere = runFile("elsewhere.run", 100);
  {
    RunBook book(platform::nativePathStyle());
    auto record = start(book);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->keep(std::vector{same, rejected, resized, touched, vanished}));
  }
  {
    auto store = openStore();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->write("https://other.test:443/", std::vector{elsewhere}));
  }
  fs::resize_file(resized.path, 101);
  fs::last_write_time(touched.path, fs::last_write_time(touched.path) + std::chrono::seconds(3));
  fs::remove(vanished.path);

  lines_.clear();
  RunBook book(platform::nativePathStyle());
  auto record = start(book);
  ASSERT_TRUE(record);
  EXPECT_EQ(lines_, (std::vector<std::string>{readLine(1, 1, 3)}));
  EXPECT_TRUE(book.isFinished(same.path));
  EXPECT_FALSE(book.isFinished(rejected.path));
  EXPECT_EQ(book.rejections(rejected.path), 2);
  for (const StoredRun* unknown : {&resized, &touched, &vanished, &elsewhere}) {
    EXPECT_FALSE(book.isFinished(unknown->path)) << unknown->path;
    EXPECT_EQ(book.rejections(unknown->path), 0) << unknown->path;
  }
  record.reset();
  // The record of the vanished file is gone; the changed ones wait to be sent again.
  auto store = openStore();
  ASSERT_TRUE(store);
  std::vector<std::string> left;
  ASSERT_TRUE(store->visit(kEndpoint, [&](const StoredRun& run) { left.push_back(run.path); }));
  EXPECT_EQ(left, (std::vector<std::string>{rejected.path, resized.path, same.path, touched.path}));
}

TEST_F(RunRecordTest, ForgetMarkerForgetsTheCurrentEndpointOnly) {
  StoredRun run = runFile("a.run", 10);
  {
    RunBook book(platform::nativePathStyle());
    ASSERT_TRUE(start(book)->keep(std::vector{run}));
    RunBook other(platform::nativePathStyle());
    ASSERT_TRUE(start(other, "https://other.test:443/")->keep(std::vector{run}));
  }
  std::ofstream(fs::path(dir()) / "forget").close();
  lines_.clear();
  RunBook book(platform::nativePathStyle());
  ASSERT_TRUE(start(book));
  EXPECT_EQ(lines_,
            (std::vector<std::string>{"forgot the record of finished runs for " +
                                          std::string(kEndpoint) + ": every run is sent again",
                                      readLine(0, 0, 0)}));
  EXPECT_FALSE(book.isFinished(run.path));
  EXPECT_FALSE(fs::exists(fs::path(dir()) / "forget"));

  lines_.clear();
  RunBook other(platform::nativePathStyle());
  ASSERT_TRUE(start(other, "https://other.test:443/"));
  EXPECT_EQ(lines_, (std::vector<std::string>{readLine(1, 0, 0)}));
}

TEST_F(RunRecordTest, DamagedRecordIsMovedAsideAndBegunAnew) {
  fs::create_directories(dir());
  fs::permissions(dir(), fs::perms::owner_all);
  std::ofstream(file(), std::ios::binary) << std::string(3000, '\x7f');
  fs::permissions(file(), fs::perms::owner_read | fs::perms::owner_write);
  RunBook book(platform::nativePathStyle());
  auto record = start(book);
  ASSERT_TRUE(record);
  std::string aside = file() + ".damaged-20270102-030405";
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "the record of finished runs in " + file() +
                            " cannot be read (file is not a database): moved it aside to " + aside +
                            "; starting a new one",
                        readLine(0, 0, 0)}));
  EXPECT_EQ(fs::file_size(aside), 3000u);
  EXPECT_TRUE(record->keep(std::vector{runFile("a.run", 1)}));
}

TEST_F(RunRecordTest, RowsThatCannotBeRightAreLeftOutInOneLine) {
  StoredRun good = runFile("good.run", 10);
  StoredRun outside = good, notRun = good;
  outside.path = tmp_.file(fs::path("elsewhere") / "x.run", 10);
  notRun.path = tmp_.file(history() / "notes.txt", 10);
  struct Bad {
    const char* what;
    StoredRun run;
    const char* sql = nullptr;  // written over the row as another program could
  };
  std::vector<Bad> bad = {
      {"rejected two billion times", runFile("huge.run", 1, 2'000'000'000)},
      {"rejected more often than a file is tried", runFile("four.run", 1, 4)},
      {"rejected a negative number of times", runFile("negative.run", 1, -1)},
      {"a count beyond 32 bits", runFile("wide.run", 1, 1),
       "UPDATE runs SET rejections = 4294967297 WHERE name = 'wide.run'"},
      {"a negative size", runFile("size.run", 1)},
      {"a negative time", runFile("mtime.run", 1)},
      {"a size that is text", runFile("text.run", 1),
       "UPDATE runs SET size = 'big' WHERE name = 'text.run'"},
      {"a path outside the save root", outside},
      {"a path that is not a run file", notRun},
      {"a path that climbs out of the history folder", runFile("climb.run", 1)},
  };
  bad[4].run.stamp.size = -1;
  bad[5].run.stamp.modified = platform::WallTime{std::chrono::nanoseconds{-1}};
  bad[9].run.path = (tmp_.path() / history() / ".." / ".." / ".." / "climb.run").string();
  {
    RunBook book(platform::nativePathStyle());
    auto record = start(book);
    ASSERT_TRUE(record);
    std::vector<StoredRun> rows = {good};
    for (const Bad& b : bad) rows.push_back(b.run);
    ASSERT_TRUE(record->keep(rows));
  }
  for (const Bad& b : bad) {
    if (b.sql) {
      ASSERT_TRUE(execOn(file(), b.sql)) << b.what;
    }
  }

  lines_.clear();
  RunBook book(platform::nativePathStyle());
  ASSERT_TRUE(start(book));
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        readLine(1, 0, 0),
                        "left out 10 rows of the record of finished runs in " + file() +
                            " that cannot be right (an impossible count, size or time, or no run "
                            "file under " +
                            root() + "): their files are sent again"}));
  EXPECT_TRUE(book.isFinished(good.path));
  for (const Bad& b : bad) {
    EXPECT_FALSE(book.isFinished(b.run.path)) << b.what;
    EXPECT_EQ(book.rejections(b.run.path), 0) << b.what;
  }
  // They are gone from the file; the next start reads the good row alone.
  EXPECT_EQ(pathsIn(file()), (std::vector<std::string>{good.path}));
}

TEST_F(RunRecordTest, OnlyTheNewestTwoDamagedCopiesAreKept) {
  fs::create_directories(dir());
  fs::permissions(dir(), fs::perms::owner_all);
  const std::string older[] = {"finished-runs.db.damaged-20261231-235959",
                               "finished-runs.db.damaged-20270101-000000",
                               "finished-runs.db.damaged-20270102-030404"};
  for (const std::string& name : older) {
    std::ofstream(fs::path(dir()) / name) << "old";
    std::ofstream(fs::path(dir()) / (name + "-wal")) << "old";
  }
  std::ofstream(file(), std::ios::binary) << std::string(3000, '\x7f');
  RunBook book(platform::nativePathStyle());
  ASSERT_TRUE(start(book));
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir())) {
    left.push_back(entry.path().filename().string());
  }
  std::ranges::sort(left);
  EXPECT_EQ(left, (std::vector<std::string>{"finished-runs.db",
                                            "finished-runs.db.damaged-20270102-030404",
                                            "finished-runs.db.damaged-20270102-030404-wal",
                                            "finished-runs.db.damaged-20270102-030405"}));
}

TEST_F(RunRecordTest, APassThatKeptLeavesEveryRowInTheFileItself) {
  RunBook book(platform::nativePathStyle());
  auto record = start(book);
  ASSERT_TRUE(record);
  StoredRun run = runFile("a.run", 4);
  ASSERT_TRUE(record->keep(std::vector{run}));
  // The file alone, as a copy of it would be found after a power cut.
  auto fileAlone = [&] {
    std::string copy = (tmp_.path() / "copy.db").string();
    fs::remove(copy);  // mingw's copy_file does not overwrite
    fs::copy_file(file(), copy);
    return pathsIn(copy);
  };
  EXPECT_EQ(fileAlone(), std::vector<std::string>{});
  ASSERT_TRUE(record->endPass());
  EXPECT_EQ(fileAlone(), (std::vector<std::string>{run.path}));
  EXPECT_EQ(fs::file_size(file() + "-wal"), 0u);
  EXPECT_TRUE(record->endPass());  // nothing kept since: nothing to do
}

TEST_F(RunRecordTest, EveryLineIsOneLine) {
  std::string broken = (tmp_.path() / "sta\nte\r").string();
  std::ofstream(broken) << "a file in the way";
  RunBook book(platform::nativePathStyle());
  LogCapture capture([this](std::string_view line) { lines_.emplace_back(line); });
  EXPECT_FALSE(RunRecord::start(broken, kEndpoint, {root(), 3}, book, tm_));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_EQ(lines_[0].find_first_of("\r\n"), std::string::npos) << lines_[0];
  EXPECT_NE(lines_[0].find("sta te "), std::string::npos) << lines_[0];
}

TEST_F(RunRecordTest, NewerOrBusyRecordIsLeftAlone) {
  {
    RunBook book(platform::nativePathStyle());
    auto holder = start(book);
    ASSERT_TRUE(holder);
    lines_.clear();
    RunBook second(platform::nativePathStyle());
    EXPECT_FALSE(start(second));
    EXPECT_EQ(
        lines_,
        (std::vector<std::string>{"the record of finished runs in " + file() +
                                  " is in use by another razuviz: running without a record"}));
  }
  // A later razuviz's format, as it would leave it.
  std::string newer = "the record of finished runs in " + file() +
                      " is of a newer razuviz: running without a record";
  ASSERT_TRUE(markNewer(file()));
  lines_.clear();
  RunBook book(platform::nativePathStyle());
  EXPECT_FALSE(start(book));
  EXPECT_EQ(lines_, (std::vector<std::string>{newer}));
}

TEST_F(RunRecordTest, AFileInTheWayMeansNoRecord) {
  std::ofstream(fs::path(dir())) << "not a folder";
  RunBook book(platform::nativePathStyle());
  EXPECT_FALSE(start(book));
  ASSERT_EQ(lines_.size(), 1u);
  EXPECT_TRUE(lines_[0].starts_with("cannot keep a record of finished runs in " + dir() + ": "))
      << lines_[0];
  EXPECT_TRUE(lines_[0].ends_with("; running without a record")) << lines_[0];
}

TEST(RecordEndpointTest, SchemeHostPortAndPathWithoutUserInfo) {
  struct Case {
    const char* url;
    const char* key;
  } cases[] = {
      {"http://127.0.0.1:8080/api/upload", "http://127.0.0.1:8080/api/upload"},
      {"HTTPS://Player:s3cret@Scores.Example.TEST/api/upload?x=1",
       "https://scores.example.test:443/api/upload"},
      {"http://[::1]:0080", "http://[::1]:80/"},
  };
  for (const Case& c : cases) {
    Result<ParsedURL> url = parseURL(c.url);
    ASSERT_TRUE(url) << c.url;
    EXPECT_EQ(recordEndpoint(*url), c.key);
  }
}

}  // namespace
