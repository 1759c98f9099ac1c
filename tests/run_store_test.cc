/*
 * Drives a RunStore against real files in a temporary folder and judges it by the records it reads
 * back, the trouble it reports and the bytes it leaves on disk. Most tests open through openOk,
 * write batches built by hand or by manyRuns, and compare what readAll collects, often as
 * summary's text lines. Files the store would not make itself come from runSQL or writeFile, used
 * only while no store is open on them. Closing matters throughout: a store holds its file against
 * a second opening and keeps recent rows in a -wal beside it, so tests reset or scope the store
 * before reopening or inspecting the file.
 */
#include "run_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The test of the first format spells this same text inside its SQL, and readAll asks for it by
// default, so a change here must be made there too.
constexpr const char* kEndpoint = "http://127.0.0.1:8080/api/upload";

// A modification time `nanos` nanoseconds after 1970.
constexpr platform::WallTime modifiedAt(int64_t nanos) {
  return platform::WallTime{std::chrono::nanoseconds{nanos}};
}

// Makes the file before opening it. Tests also call this on files that already hold rows and
// expect them back, so makePrivateFile has to keep existing contents. A failed opening is recorded
// and gives null, which callers check before they use the store.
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
  // ADD_FAILURE does not leave the function, so something must be returned. No caller here expects
  // kFailed, so its own comparison fails too.
  return {StoreTrouble::kFailed, Error("opened")};
}

// Keeps the runs in the order visit hands them over, since several tests check that order. When
// visit fails, the failure is recorded and the runs gathered until then are still returned.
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
    // A run at /s/b.run of account 111, with size 10, modified 5 ns after 1970 and never rejected,
    // becomes "/s/b.run:111:10:5:0".
    lines.push_back(run.path + ":" + run.steamID + ":" + std::to_string(run.stamp.size) + ":" +
                    std::to_string(run.stamp.modified.time_since_epoch().count()) + ":" +
                    std::to_string(run.rejections));
  }
  return lines;
}

// Binary mode keeps the bytes as they are on every platform, which the before-and-after
// comparisons need. A file that cannot be opened reads as an empty string.
std::string contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& file, const std::string& bytes) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // next opening sees all the bytes.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs the statements on the file with SQLite itself, as another program would.
void runSQL(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  // sqlite3_open creates a missing file, which the tests that build a database from nothing rely
  // on. A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(code, SQLITE_OK) << sql << ": " << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// The trouble met in opening the file or reading its records: a store that opens but whose rows
// do not read back is damaged when the store says so.
StoreFailure readingFailure(const std::string& file) {
  // Damage can show at the opening or only once rows are read, so both are tried. The store is
  // asked whether it is damaged after the failed visit, while `opening` still owns it.
  StoreOpening opening = RunStore::open(file);
  if (auto* failure = std::get_if<StoreFailure>(&opening)) return *failure;
  RunStore& store = *std::get<std::unique_ptr<RunStore>>(opening);
  Status read = store.visit(kEndpoint, [](const StoredRun&) {});
  if (read) {
    ADD_FAILURE() << file << " opened and read";
    return {StoreTrouble::kFailed, Error("opened and read")};
  }
  return {store.damaged() ? StoreTrouble::kDamaged : StoreTrouble::kFailed, read.error()};
}

std::vector<StoredRun> manyRuns(const std::string& prefix, int count) {
  std::vector<StoredRun> runs;
  for (int i = 0; i < count; ++i) {
    // Starting at 1000 keeps the numbers at four digits for up to 9000 runs, so order by name is
    // also order by number. With prefix "/s/", run 1 is "/s/1001.run" with size 20481 and time 1,
    // so a row mixed up with its neighbour would show.
    runs.push_back(
        {prefix + std::to_string(1000 + i) + ".run", "7656", {20480 + i, modifiedAt(i)}, 0});
  }
  return runs;
}

class RunStoreTest : public ::testing::Test {
 protected:
  // Must stay above file_, whose initializer uses it: members are initialized in the order they
  // are declared.
  TempDir tmp_;
  std::string file_ = (tmp_.path() / "finished-runs.db").string();
};

TEST_F(RunStoreTest, WrittenRunsReadBackAfterReopening) {
  {
    auto store = openOk(file_);
    ASSERT_TRUE(store);
    // Written with b before a, but expected back with a first: the order read is by name, not by
    // writing.
    std::vector<StoredRun> first = {{"/s/b.run", "111", {10, modifiedAt(5)}, 0},
                                    {"/s/a.run", "111", {7, modifiedAt(9)}, 1}};
    ASSERT_TRUE(store->write(kEndpoint, first));
    // The same path again replaces its record; another endpoint's records are its own.
    std::vector<StoredRun> again = {{"/s/a.run", "111", {7, modifiedAt(9)}, 2}};
    ASSERT_TRUE(store->write(kEndpoint, again));
    std::vector<StoredRun> other = {{"/s/c.run", "222", {1, modifiedAt(2)}, 0}};
    ASSERT_TRUE(store->write("https://other.test:443/", other));
  }
  auto store = openOk(file_);
  ASSERT_TRUE(store);
  // The record of a.run shows 2 rejections, from the second write, and appears once; the run under
  // the other endpoint is absent.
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
  // The folder's row goes with its last run: a write into it makes it anew.
  std::vector<StoredRun> forgotten = {{"/s/d.run", "111", {4, modifiedAt(4)}, 0}};
  ASSERT_TRUE(store->write(kEndpoint, forgotten));
  ASSERT_TRUE(store->forget(kEndpoint));
  std::vector<StoredRun> later = {{"/s/c.run", "111", {3, modifiedAt(3)}, 0}};
  ASSERT_TRUE(store->write(kEndpoint, later));
  EXPECT_EQ(summary(readAll(*store)), (std::vector<std::string>{"/s/c.run:111:3:3:0"}));
}

TEST_F(RunStoreTest, ABatchOfManyRowsIsWrittenAsOneByOne) {
  auto store = openOk(file_);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->write(kEndpoint, manyRuns("/s/7656/h/", 30)));
  // More rows than one statement writes, over two folders, replacing earlier rows; one of them
  // moves a path written earlier in the same batch to another account.
  std::vector<StoredRun> batch = manyRuns("/s/7656/h/", 120);
  for (StoredRun& run : batch) run.rejections = 1;
  for (const StoredRun& run : manyRuns("/s/7657/h/", 7)) batch.push_back(run);
  // Index 60 lies after run 1055 at index 55, so this row comes later in the batch and has to win:
  // the path ends up under account 9999 with 3 rejections.
  batch.insert(batch.begin() + 60, {"/s/7656/h/1055.run", "9999", {1, modifiedAt(2)}, 3});
  ASSERT_TRUE(store->write(kEndpoint, batch));
  // Each row in turn replaces any earlier one of its path, under whichever account.
  std::map<std::string, StoredRun> last;
  for (const StoredRun& run : batch) last.insert_or_assign(run.path, run);
  std::vector<StoredRun> expected;
  for (const auto& [path, run] : last) expected.push_back(run);
  // The store reads back by folder, then account, then name. The map already sorted by path, and a
  // stable sort keeps that within equal pairs. So 1055.run of account 9999 comes after 1119.run of
  // account 7656 in the same folder.
  std::ranges::stable_sort(expected, {}, [](const StoredRun& run) {
    return std::make_pair(run.path.substr(0, run.path.rfind('/')), run.steamID);
  });
  EXPECT_EQ(summary(readAll(*store)), summary(expected));
  // The batch has 120 + 7 + 1 = 128 rows, but two share the path of 1055.run, which leaves 127.
  // The 30 rows written first have paths among the 120 and add none.
  EXPECT_EQ(readAll(*store).size(), 127u);
}

TEST_F(RunStoreTest, PathsAreBoundNotSpliced) {
  auto store = openOk(file_);
  ASSERT_TRUE(store);
  // The first path would end a quoted literal and drop the table if it were pasted into the SQL.
  // The second holds bytes that are not valid UTF-8 and must come back unchanged; the space after
  // \xfe also ends the escape, as the b of "bytes" is a hex digit.
  std::vector<StoredRun> odd = {{"/s/'); DROP TABLE runs; --.run", "1", {1, modifiedAt(1)}, 0},
                                {"/s/\xff\xfe bytes.run", "1", {2, modifiedAt(2)}, 0}};
  ASSERT_TRUE(store->write(kEndpoint, odd));
  std::vector<StoredRun> read = readAll(*store);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(read[0].path, odd[0].path);
  EXPECT_EQ(read[1].path, odd[1].path);
}

TEST_F(RunStoreTest, SecondOpenOfTheSameFileIsBusyAndTouchesNothing) {
  auto first = openOk(file_);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->write(kEndpoint, manyRuns("/s/", 3)));
  EXPECT_EQ(openFailure(file_).trouble, StoreTrouble::kBusy);
  // The first goes on writing, and all of it is there after it closed.
  ASSERT_TRUE(first->write(kEndpoint, manyRuns("/t/", 2)));
  // The first store has to be closed before the file can be opened again. The 3 + 2 runs then read
  // back show that the refused opening disturbed neither batch.
  first.reset();
  auto again = openOk(file_);
  ASSERT_TRUE(again);
  EXPECT_EQ(readAll(*again).size(), 5u);
}

TEST_F(RunStoreTest, NewerFormatIsLeftUntouched) {
  openOk(file_).reset();
  runSQL(file_, "PRAGMA user_version=" + std::to_string(RunStore::kFormat + 1));
  // Taken after the version was raised, so that any difference found later comes from the store's
  // opening.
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
    // Long paths and 200 further folders spread the records over many pages, so that the cuts and
    // overwrites below hit real data. The size check further down guards this.
    ASSERT_TRUE(store->write(kEndpoint, manyRuns("/save/steam/7656/profile/saves/history/", 400)));
    for (int folder = 0; folder < 200; ++folder) {
      ASSERT_TRUE(store->write(kEndpoint, manyRuns("/f" + std::to_string(folder) + "/", 2)));
    }
  }
  // Read only after the scope above closed the store, when the file holds the rows without a -wal.
  records = contents(file_);
  ASSERT_GT(records.size(), 4 * 4096u);
  std::string foreign = (tmp_.path() / "foreign.db").string();
  runSQL(foreign, "CREATE TABLE notes (text)");

  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"garbage", std::string(5000, '\x5a')},
      {"a text file", "finished: a.run b.run\n"},
      {"truncated to a page and a half", records.substr(0, 6144)},
      {"truncated to half", records.substr(0, records.size() / 2)},
      {"pages overwritten", records.substr(0, 4096) + std::string(records.size() - 4096, '\x01')},
      {"another program's database", contents(foreign)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeFile(file_, c.bytes);
    // The reading variant is needed here: a file whose first 4096 bytes are intact may open and
    // fail only when its rows are visited.
    StoreFailure failure = readingFailure(file_);
    EXPECT_EQ(failure.trouble, StoreTrouble::kDamaged) << failure.cause.message();
  }
}

// A database at a format this razuviz knows but without that format's tables and columns is
// another program's, or a store broken by hand: damaged, so that it is moved aside.
TEST_F(RunStoreTest, ForeignTablesAtAKnownFormatAreDamaged) {
  const std::string format1 =
      "CREATE TABLE runs (endpoint TEXT NOT NULL, path TEXT NOT NULL, steam_id TEXT NOT NULL,"
      " size INTEGER NOT NULL, mtime INTEGER NOT NULL, rejections INTEGER NOT NULL,"
      " PRIMARY KEY (endpoint, path)) WITHOUT ROWID;";
  struct Case {
    const char* name;
    std::string sql;
  } cases[] = {
      {"no runs table at format 1", "CREATE TABLE notes (text); PRAGMA user_version=1"},
      {"no tables at all at format 1", "PRAGMA user_version=1"},
      {"an extra column at format 1",
       "CREATE TABLE runs (endpoint, path, steam_id, size, mtime, rejections, note);"
       " PRAGMA user_version=1"},
      {"a column missing at format 1",
       "CREATE TABLE runs (endpoint, path, steam_id, size, mtime); PRAGMA user_version=1"},
      {"a table more at format 1", format1 + "CREATE TABLE notes (text); PRAGMA user_version=1"},
      {"other tables at format 2", "CREATE TABLE notes (text); PRAGMA user_version=2"},
      {"format 1's table at format 2", format1 + "PRAGMA user_version=2"},
      {"folders without runs at format 2",
       "CREATE TABLE folders (id, endpoint, path, steam_id); PRAGMA user_version=2"},
      {"tables of another program at format 0", "CREATE TABLE notes (text)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without a file, so runSQL builds a new database and no table or version is
    // left from the case before.
    fs::remove(file_);
    runSQL(file_, c.sql);
    std::string before = contents(file_);
    StoreFailure failure = openFailure(file_);
    EXPECT_EQ(failure.trouble, StoreTrouble::kDamaged) << failure.cause.message();
    // The trouble alone would not tell these cases from unreadable bytes, which are kDamaged as
    // well; the message shows that the tables were what was refused.
    EXPECT_TRUE(failure.cause.message().starts_with("a database of something else"))
        << failure.cause.message();
    EXPECT_EQ(contents(file_), before);
  }
}

// A store of the first format (a row per path, endpoint and all) is rewritten in place, every
// row kept, once.
TEST_F(RunStoreTest, AStoreOfTheFirstFormatIsRewrittenWithItsRows) {
  // The rows cover what a rewrite could lose: names out of order, two accounts, a path with no
  // folder, and one path held under two endpoints. The version is set last, which makes the file a
  // store of format 1.
  runSQL(file_,
         "CREATE TABLE runs (endpoint TEXT NOT NULL, path TEXT NOT NULL, steam_id TEXT NOT NULL,"
         " size INTEGER NOT NULL, mtime INTEGER NOT NULL, rejections INTEGER NOT NULL,"
         " PRIMARY KEY (endpoint, path)) WITHOUT ROWID;"
         " INSERT INTO runs VALUES"
         " ('http://127.0.0.1:8080/api/upload', '/s/7656/h/b.run', '7656', 10, 5, 0),"
         " ('http://127.0.0.1:8080/api/upload', '/s/7656/h/a.run', '7656', 7, 9, 2),"
         " ('http://127.0.0.1:8080/api/upload', '/s/7657/h/c.run', '7657', 3, 4, 0),"
         " ('http://127.0.0.1:8080/api/upload', 'bare.run', '7658', 1, 1, 1),"
         " ('https://other.test:443/', '/s/7656/h/a.run', '7656', 1, 2, 0);"
         " PRAGMA user_version=1");
  // By folder (a path without one first), by name in each.
  const std::vector<std::string> ours = {"bare.run:7658:1:1:1", "/s/7656/h/a.run:7656:7:9:2",
                                         "/s/7656/h/b.run:7656:10:5:0",
                                         "/s/7657/h/c.run:7657:3:4:0"};
  // The first pass opens the old format and rewrites it; the second opens the result. Equal rows
  // in both show that the rewrite lasts and that opening again neither repeats nor loses any.
  for (int open = 0; open < 2; ++open) {
    SCOPED_TRACE(open == 0 ? "rewritten" : "opened again");
    auto store = openOk(file_);
    ASSERT_TRUE(store);
    EXPECT_EQ(summary(readAll(*store)), ours);
    EXPECT_EQ(summary(readAll(*store, "https://other.test:443/")),
              (std::vector<std::string>{"/s/7656/h/a.run:7656:1:2:0"}));
  }
  // SQLite reads the file directly here, after the loop's stores have closed. Exactly two tables
  // and the current version show that the rewrite left no helper table behind.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* statement = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db,
                               "SELECT (SELECT group_concat(name) FROM sqlite_schema WHERE"
                               " type = 'table'), (SELECT user_version FROM pragma_user_version)",
                               -1, &statement, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
  // The text belongs to the statement and is gone once it is finalized, so it is copied into a
  // string at once. The statement must be finalized before sqlite3_close, which otherwise refuses
  // to close.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))),
            "folders,runs");
  EXPECT_EQ(sqlite3_column_int(statement, 1), RunStore::kFormat);
  sqlite3_finalize(statement);
  sqlite3_close(db);
}

// The store's file holds every row written on its own: after a checkpoint while it is open, and
// after its close, which leaves no -wal to lose.
TEST_F(RunStoreTest, TheFileAloneHoldsEveryRowWritten) {
  const fs::path alone = tmp_.path() / "alone";
  fs::create_directory(alone);
  // Copies the main file without its -wal and counts the rows found in the copy. Each call needs a
  // new name, because copy_file fails when the target exists. A copy that does not open counts as
  // 0, after openOk has recorded why.
  auto copiedAlone = [&](const std::string& name) -> size_t {
    fs::copy_file(file_, alone / name);
    auto store = openOk((alone / name).string());
    return store ? readAll(*store).size() : 0;
  };
  auto store = openOk(file_);
  ASSERT_TRUE(store);
  ASSERT_TRUE(store->write(kEndpoint, manyRuns("/s/", 300)));
  ASSERT_TRUE(store->checkpoint());
  // After a checkpoint the -wal may be gone or be left empty; both count as 0 bytes.
  EXPECT_EQ(fs::exists(file_ + "-wal") ? fs::file_size(file_ + "-wal") : 0u, 0u);
  EXPECT_EQ(copiedAlone("checkpointed.db"), 300u);
  ASSERT_TRUE(store->write(kEndpoint, manyRuns("/t/", 200)));
  store.reset();
  EXPECT_FALSE(fs::exists(file_ + "-wal"));
  EXPECT_EQ(copiedAlone("closed.db"), 500u);
}

// Where the file's mode stops its user (on Windows, its read-only attribute): read, never
// written. tests/run_store_posix_test.cc has the folders, and the cases root meets.
TEST_F(RunStoreTest, AReadOnlyFileIsReadAndNeverWritten) {
  // The store is a temporary that closes at the end of this statement, before the file's mode
  // changes.
  ASSERT_TRUE(openOk(file_)->write(kEndpoint, manyRuns("/s/", 3)));
  fs::permissions(file_, fs::perms::owner_read);
  // A destructor runs on each way out, including the skip and a failed ASSERT. It is declared
  // before the opening below, so the store closes first, and the error_code overload keeps it from
  // throwing.
  struct Writable {  // again at the end, so that the folder can go
    const std::string& file;
    ~Writable() {
      std::error_code ignored;
      fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ignored);
    }
  } writableAgain{file_};
  // The same check serves twice: here it detects a user whom modes do not stop, such as root, and
  // below it supplies the message the store must give as its reason.
  if (platform::checkWritable(file_)) GTEST_SKIP() << "the file's mode does not stop this user";
  std::string before = contents(file_);
  StoreOpening opening = RunStore::open(file_);
  auto* opened = std::get_if<std::unique_ptr<RunStore>>(&opening);
  ASSERT_TRUE(opened) << std::get<StoreFailure>(opening).cause.message();
  RunStore& store = **opened;
  ASSERT_TRUE(store.readOnly());
  EXPECT_EQ(store.readOnly()->message(), platform::checkWritable(file_).error().message());
  EXPECT_EQ(readAll(store).size(), 3u);
  Status written = store.write(kEndpoint, manyRuns("/t/", 1));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), store.readOnly()->message());
  // Assigning a failure destroys the store that `opening` held, so closing it is covered by the
  // comparison too. The reference `store` must not be used from here on.
  opening = StoreFailure{StoreTrouble::kFailed, Error("closed")};
  EXPECT_EQ(contents(file_), before);
  EXPECT_FALSE(fs::exists(file_ + "-wal"));
}

// SQLite quotes a schema's statement in its message, line breaks and all; a log line has none.
TEST_F(RunStoreTest, MessagesAreOneLine) {
  // With writable_schema on, SQLite lets the stored CREATE statement be replaced by text it cannot
  // parse. The doubled quotes put a quoted string with a line break into that text, which SQLite
  // then repeats in its error.
  runSQL(file_,
         "CREATE TABLE runs (a); PRAGMA writable_schema=ON;"
         " UPDATE sqlite_schema SET sql = 'CREATE TABLE runs (a) ''first line\n"
         "second line''' WHERE name = 'runs'; PRAGMA user_version=1");
  StoreFailure failure = openFailure(file_);
  EXPECT_EQ(failure.trouble, StoreTrouble::kDamaged);
  // Finding both halves joined by a space proves that the statement was quoted at all; without
  // this, the absence of a line break would show nothing.
  EXPECT_NE(failure.cause.message().find("first line second line"), std::string::npos)
      << failure.cause.message();
  EXPECT_EQ(failure.cause.message().find('\n'), std::string::npos);
}

TEST_F(RunStoreTest, CompactsWhenMostPagesAreFree) {
  auto store = openOk(file_);
  ASSERT_TRUE(store);
  std::vector<StoredRun> runs = manyRuns("/save/steam/7656/profile/saves/history/", 3000);
  ASSERT_TRUE(store->write(kEndpoint, runs));
  std::vector<std::string> paths;
  // Removes 2990 of the 3000 runs. SQLite keeps the emptied pages in the file as free ones, so the
  // file stays large until it is compacted.
  for (size_t i = 0; i < runs.size() - 10; ++i) paths.push_back(runs[i].path);
  ASSERT_TRUE(store->remove(kEndpoint, paths));
  // Sizes are measured only with the store closed, when the changes have moved from the -wal into
  // the file.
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
    // After the loop this holds the size of the WAL before the last batch alone, so the cuts below
    // fall within that batch.
    before = fs::exists(wal) ? fs::file_size(wal) : 0;
    ASSERT_TRUE(store->write(kEndpoint, manyRuns("/b" + std::to_string(i) + "/", kPerBatch)));
  }
  fs::path image = tmp_.path() / "image";
  // Both files are copied while the store is open and idle, because closing it would move the rows
  // into the main file and leave no WAL to cut.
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
    // SQLite looks for the WAL under the database's own name plus "-wal", so the copy has to be
    // renamed along with its database.
    fs::copy_file(image.string() + ".db-wal", cut + "-wal");
    fs::resize_file(cut + "-wal", size);
    StoreOpening opening = RunStore::open(cut);
    auto* opened = std::get_if<std::unique_ptr<RunStore>>(&opening);
    ASSERT_TRUE(opened) << std::get<StoreFailure>(opening).cause.message();
    size_t count = readAll(**opened).size();
    // With 4 batches of 3 runs, only 9 or 12 are allowed; 10 or 11 would mean that part of the
    // last batch was kept.
    ASSERT_TRUE(count == (kBatches - 1) * kPerBatch || count == kBatches * kPerBatch) << count;
    // The two ends are known exactly: the whole WAL must give all 12 runs, and one cut where the
    // last batch began must give 9. Without these, a store that dropped the last batch at every
    // size would pass.
    if (size == after) {
      EXPECT_EQ(count, kBatches * kPerBatch);
    } else if (size == before) {
      EXPECT_EQ(count, (kBatches - 1) * kPerBatch);
    }
  }
}

}  // namespace
