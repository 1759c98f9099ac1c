#include "run_record.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "log.h"
#include "platform.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kEndpoint = "http://127.0.0.1:8080/api/upload";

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

  // A run file of `size` bytes, and its record as the file is now.
  StoredRun runFile(const std::string& name, int size, int rejections = 0) {
    std::string path = tmp_.file(fs::path("history") / name, static_cast<uintmax_t>(size));
    Result<platform::FileStamp> stamp = platform::fileStamp(path);
    EXPECT_TRUE(stamp);
    return {path, "76561198000000001", stamp ? *stamp : platform::FileStamp{}, rejections};
  }

  // RunRecord::start's result, and its lines in `lines_`.
  std::unique_ptr<RunRecord> start(RunBook& book, const std::string& endpoint = kEndpoint) {
    LogCapture capture([this](std::string_view line) { lines_.emplace_back(line); });
    return RunRecord::start(dir(), endpoint, book, tm_);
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
    ASSERT_TRUE(record->book(std::vector{same, rejected, resized, touched, vanished}));
  }
  {
    auto store = openStore();
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->book("https://other.test:443/", std::vector{elsewhere}));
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
    ASSERT_TRUE(start(book)->book(std::vector{run}));
    RunBook other(platform::nativePathStyle());
    ASSERT_TRUE(start(other, "https://other.test:443/")->book(std::vector{run}));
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
  std::ofstream(file(), std::ios::binary) << std::string(3000, '\x7f');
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
  EXPECT_TRUE(record->book(std::vector{runFile("a.run", 1)}));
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
