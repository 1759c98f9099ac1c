#include "run_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kEndpoint = "http://127.0.0.1:8080/api/upload";

std::unique_ptr<RunStore> openOk(const std::string& file) {
  EXPECT_TRUE(platform::makePrivateFile(file));
  StoreOpening opening = RunStore::open(file);
  if (auto* failure = std::get_if<StoreFailure>(&opening)) {
    ADD_FAILURE() << "open " << file << ": " << failure->cause.message();
    return nullptr;
  }
  return std::move(std::get<std::unique_ptr<RunStore>>(opening));
}

// The trouble that keeps the file from opening, with its cause.
StoreFailure openFailure(const std::string& file) {
  StoreOpening opening = RunStore::open(file);
  if (auto* failure = std::get_if<StoreFailure>(&opening)) return *failure;
  ADD_FAILURE() << file << " opened";
  return {StoreTrouble::kFailed, Error("opened")};
}

std::vector<StoredRun> readAll(RunStore& store, const std::string& endpoint = kEndpoint) {
  std::vector<StoredRun> runs;
  Status read = store.visit(endpoint, [&](const StoredRun& run) { runs.push_back(run); });
  EXPECT_TRUE(read) << read.error().message();
  return runs;
}

// "path:size:mtime:rejections" for each run, in order.
std::vector<std::string> summary(const std::vector<StoredRun>& runs) {
  std::vector<std::string> lines;
  for (const StoredRun& run : runs) {
    lines.push_back(run.path + ":" + run.steamID + ":" + std::to_string(run.stamp.size) + ":" +
                    std::to_string(run.stamp.modified) + ":" + std::to_string(run.rejections));
  }
  return lines;
}

std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<StoredRun> manyRuns(const std::string& prefix, int count) {
  std::vector<StoredRun> runs;
  for (int i = 0; i < count; ++i) {
    runs.push_back({prefix + std::to_string(1000 + i) + ".run", "7656", {20480 + i, i}, 0});
  }
  return runs;
}

class RunStoreTest : public ::testing::Test {
 protected:
  TempDir tmp_;
  std::string file_ = (tmp_.path() / "finished-runs.db").string();
};

TEST_F(RunStoreTest, BookedRunsReadBackAfterReopening) {
  {
    auto store = openOk(file_);
    ASSERT_TRUE(store);
    std::vector<StoredRun> first = {{"/s/b.run", "111", {10, 5}, 0},
                                    {"/s/a.run", "111", {7, 9}, 1}};
    ASSERT_TRUE(store->book(kEndpoint, first));
    // The same path again replaces its record; another endpoint's records are its own.
    std::vector<StoredRun> again = {{"/s/a.run", "111", {7, 9}, 2}};
    ASSERT_TRUE(store->book(kEndpoint, again));
    std::vector<StoredRun> other = {{"/s/c.run", "222", {1, 2}, 0}};
    ASSERT_TRUE(store->book("https://other.test:443/", other));
  }
  auto store = openOk(file_);
  ASSERT_TRUE(store);
  EXPECT_EQ(summary(readAll(*store)),
            (std::vector<std::string>{"/s/a.run:111:7:9:2", "/s/b.run:111:10:5:0"}));
  EXPECT_EQ(summary(readAll(*store, "https://other.test:443/")),
            (std::vector<std::string>{"/s/c.run:222:1:2:0"}));

  const std::string gone[] = {"/s/b.run"};
  ASSERT_TRUE(store->remove(kEndpoint, gone));
  EXPECT_EQ(summary(readAll(*store)), (std::vector<std::string>{"/s/a.run:111:7:9:2"}));
  ASSERT_TRUE(store->forget(kEndpoint));
  EXPECT_TRUE(readAll(*store).empty());
  EXPECT_EQ(readAll(*store, "https://other.test:443/").size(), 1u);
}

TEST_F(RunStoreTest, PathsAreBoundNotSpliced) {
  auto store = openOk(file_);
  ASSERT_TRUE(store);
  std::vector<StoredRun> odd = {{"/s/'); DROP TABLE runs; --.run", "1", {1, 1}, 0},
                                {"/s/\xff\xfe bytes.run", "1", {2, 2}, 0}};
  ASSERT_TRUE(store->book(kEndpoint, odd));
  std::vector<StoredRun> read = readAll(*store);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].path, odd[0].path);
  EXPECT_EQ(read[1].path, odd[1].path);
}

TEST_F(RunStoreTest, SecondOpenOfTheSameFileIsBusyAndTouchesNothing) {
  auto first = openOk(file_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->book(kEndpoint, manyRuns("/s/", 3)));
  EXPECT_EQ(openFailure(file_).trouble, StoreTrouble::kBusy);
  // The first goes on writing, and all of it is there after it closed.
  ASSERT_TRUE(first->book(kEndpoint, manyRuns("/t/", 2)));
  first.reset();
  auto again = openOk(file_);
  ASSERT_TRUE(again);
  EXPECT_EQ(readAll(*again).size(), 5u);
}

TEST_F(RunStoreTest, NewerFormatIsLeftUntouched) {
  openOk(file_).reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=2", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  std::string before = contents(file_);

  StoreFailure failure = openFailure(file_);
  EXPECT_EQ(failure.trouble, StoreTrouble::kNewer);
  EXPECT_EQ(contents(file_), before);
  EXPECT_FALSE(fs::exists(file_ + "-wal"));
}

TEST_F(RunStoreTest, UnreadableFilesAreDamaged) {
  std::string records;
  {
    auto store = openOk(file_);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->book(kEndpoint, manyRuns("/save/steam/7656/profile/saves/history/", 400)));
  }
  records = contents(file_);
  ASSERT_GT(records.size(), 4 * 4096u);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((tmp_.path() / "foreign.db").string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE notes (text)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage", std::string(5000, '\x5a')},
      {"a text file", "finished: a.run b.run\n"},
      {"truncated to a page and a half", records.substr(0, 6144)},
      {"truncated to half", records.substr(0, records.size() / 2)},
      {"pages overwritten", records.substr(0, 4096) + std::string(records.size() - 4096, '\x01')},
      {"another program's database", contents(tmp_.path() / "foreign.db")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(file_, c.bytes);
    StoreFailure failure = openFailure(file_);
    EXPECT_EQ(failure.trouble, StoreTrouble::kDamaged) << failure.cause.message();
  }
}

TEST_F(RunStoreTest, CompactsWhenMostPagesAreFree) {
  auto store = openOk(file_);
  ASSERT_TRUE(store);
  std::vector<StoredRun> runs = manyRuns("/save/steam/7656/profile/saves/history/", 3000);
  ASSERT_TRUE(store->book(kEndpoint, runs));
  std::vector<std::string> paths;
  for (size_t i = 0; i < runs.size() - 10; ++i) paths.push_back(runs[i].path);
  ASSERT_TRUE(store->remove(kEndpoint, paths));
  store.reset();
  uintmax_t sparse = fs::file_size(file_);
  store = openOk(file_);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->compactIfSparse());
  store.reset();
  EXPECT_LT(fs::file_size(file_), sparse / 4);
  store = openOk(file_);
  ASSERT_TRUE(store);
  EXPECT_EQ(readAll(*store).size(), 10u);
}

// A power cut: the WAL holds a batch only in part. Every earlier batch stays, and the last one
// is there whole or not at all, wherever the WAL was cut.
TEST_F(RunStoreTest, WALCutAtEveryOffsetLosesAtMostTheLastBatch) {
  constexpr size_t kBatches = 4, kPerBatch = 3;
  fs::path wal = file_ + "-wal";
  auto store = openOk(file_);
  ASSERT_TRUE(store);
  uintmax_t before = 0;
  for (size_t i = 0; i < kBatches; ++i) {
    before = fs::exists(wal) ? fs::file_size(wal) : 0;
    ASSERT_TRUE(store->book(kEndpoint, manyRuns("/b" + std::to_string(i) + "/", kPerBatch)));
  }
  fs::path image = tmp_.path() / "image";
  fs::copy_file(file_, image.string() + ".db");
  fs::copy_file(wal, image.string() + ".db-wal");
  uintmax_t after = fs::file_size(wal);
  ASSERT_GT(after, before);
  store.reset();

  const std::string cut = (tmp_.path() / "cut.db").string();
  for (uintmax_t size = before; size <= after; ++size) {
    SCOPED_TRACE("WAL cut at " + std::to_string(size));
    fs::remove(cut);  // not overwrite_existing, which MinGW's library gets wrong
    fs::remove(cut + "-wal");
    fs::copy_file(image.string() + ".db", cut);
    fs::copy_file(image.string() + ".db-wal", cut + "-wal");
    fs::resize_file(cut + "-wal", size);
    StoreOpening opening = RunStore::open(cut);
    auto* opened = std::get_if<std::unique_ptr<RunStore>>(&opening);
    ASSERT_TRUE(opened) << std::get<StoreFailure>(opening).cause.message();
    size_t count = readAll(**opened).size();
    ASSERT_TRUE(count == (kBatches - 1) * kPerBatch || count == kBatches * kPerBatch) << count;
    if (size == after) {
      EXPECT_EQ(count, kBatches * kPerBatch);
    } else if (size == before) {
      EXPECT_EQ(count, (kBatches - 1) * kPerBatch);
    }
  }
}

}  // namespace
