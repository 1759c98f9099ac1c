#include "run_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <utility>

#include "run_store_writer.h"
#include "sqlite_statement.h"

namespace {

// A folder's endpoint, path (up to its last separator) and account once, its runs by name: a
// row holds only what differs from run to run.
constexpr const char* kSchema =
    "CREATE TABLE folders (id INTEGER PRIMARY KEY, endpoint TEXT NOT NULL, path TEXT NOT NULL,"
    " steam_id TEXT NOT NULL, UNIQUE (endpoint, path, steam_id));"
    " CREATE TABLE runs (folder INTEGER NOT NULL, name TEXT NOT NULL, size INTEGER NOT NULL,"
    " mtime INTEGER NOT NULL, rejections INTEGER NOT NULL, PRIMARY KEY (folder, name))"
    " WITHOUT ROWID;"
    " PRAGMA user_version=2";

constexpr const char* kDropEmptyFolders =
    "DELETE FROM folders WHERE NOT EXISTS (SELECT 1 FROM runs WHERE runs.folder = folders.id)";

// A format's tables by name, and the columns of each in their order.
struct Table {
  std::string_view name;
  std::string_view columns;
};
constexpr Table kFormat1Tables[] = {{"runs", "endpoint path steam_id size mtime rejections"}};
constexpr Table kFormat2Tables[] = {{"folders", "id endpoint path steam_id"},
                                    {"runs", "folder name size mtime rejections"}};

StoreTrouble troubleOf(int code) {
  switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return StoreTrouble::kBusy;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return StoreTrouble::kDamaged;
    default:
      return StoreTrouble::kFailed;
  }
}

// A whole number as stored; anything else (text, a real, NULL) reads as -1, which no sound
// record holds, so that the record's checks leave the row out.
int64_t wholeNumber(sqlite3_stmt* statement, int index) {
  return sqlite3_column_type(statement, index) == SQLITE_INTEGER
             ? sqlite3_column_int64(statement, index)
             : -1;
}

// A time as stored: nanoseconds since 1970-01-01 UTC, on a file stamp's scale.
platform::WallTime storedTime(sqlite3_stmt* statement, int index) {
  return platform::WallTime{std::chrono::nanoseconds{wholeNumber(statement, index)}};
}

// A count as stored, held to what an int holds: a count past it is as wrong as INT_MAX.
int wholeCount(sqlite3_stmt* statement, int index) {
  return static_cast<int>(std::clamp<int64_t>(wholeNumber(statement, index), -1, INT_MAX));
}

std::string_view columnText(sqlite3_stmt* statement, int index) {
  const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, index));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(statement, index)))
              : std::string_view();
}

// SQLite's messages may hold a line break (a statement quoted whole); a log line may not.
std::string oneLine(std::string message) {
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return message;
}

std::string joined(const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& name : names) all += (all.empty() ? "" : " ") + name;
  return all;
}

// The file as a URI that SQLite opens without writing or locking anything: every byte but the
// plain ones percent-encoded, so that no name can add a parameter.
std::string immutableURI(std::string_view file) {
  std::string uri = "file:";
  for (char byte : file) {
    auto c = static_cast<unsigned char>(byte);
    bool plain = std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_';
    if (plain) {
      uri += static_cast<char>(c);
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      uri += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return uri + "?immutable=1";
}

}  // namespace

// A file that cannot be written opens read-only, so that its records are still read; whether it
// can is asked of the system, whose reason SQLite would only give as "disk I/O error".
StoreOpening RunStore::open(const std::string& file) {
  Status writable = platform::checkWritable(file);
  sqlite3* db = nullptr;
  // On Windows SQLite's own file layer already retries a read, write or delete that fails
  // while an antivirus or indexer holds the file (winRetryIoerr); there is no retry of ours.
  // Read-only, SQLite could read the -wal only with an index written beside it: immutable, it
  // reads the file alone, which holds every row written up to the last checkpoint.
  int code =
      writable
          ? sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr)
          : sqlite3_open_v2(immutableURI(file).c_str(), &db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<RunStore> store(new RunStore(file, db));
  if (!writable) store->readOnly_ = writable.error();
  if (code != SQLITE_OK) return StoreFailure{troubleOf(code), store->failure(code)};
  // Held alone from the first read on: a second razuviz gets SQLITE_BUSY and touches nothing.
  // Exclusive before WAL also keeps the WAL index in memory, with no -shm file. NORMAL: in WAL
  // mode a commit then survives a kill and the file stays sound whatever happens; only a power
  // cut may take the last commits, whose batches are then sent again and answered "duplicate".
  if (Status set = store->exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA synchronous=NORMAL;"
                               " PRAGMA cache_size=-256");
      !set) {
    return StoreFailure{troubleOf(store->lastCode_), set.error()};
  }
  Result<int> format = store->pragmaNumber("PRAGMA user_version");
  if (!format) return StoreFailure{troubleOf(store->lastCode_), format.error()};
  if (*format > kFormat) {
    return StoreFailure{StoreTrouble::kNewer, Error("format " + std::to_string(*format))};
  }
  if (Status ready = store->setUp(*format); !ready) {
    return StoreFailure{store->damaged_ ? StoreTrouble::kDamaged : troubleOf(store->lastCode_),
                        ready.error()};
  }
  return store;
}

RunStore::RunStore(std::string file, sqlite3* db) : file_(std::move(file)), db_(db) {}

// The statements go first: SQLite closes, and checkpoints, only once none is left.
RunStore::~RunStore() {
  writer_.reset();
  sqlite3_close_v2(db_);
}

// WAL, the tables checked, the lock taken for writing, the tables made in a file that has none
// and rewritten in one of format 1. There is no scan of the pages here: visit reads every row,
// and a damaged page fails it.
Status RunStore::setUp(int format) {
  if (format == 0) {
    Result<int> tables = pragmaNumber("SELECT count(*) FROM sqlite_schema");
    if (!tables) return tables.error();
    if (*tables != 0) {
      damaged_ = true;
      return Error("a database of something else");
    }
  } else if (Status ours = checkTables(format); !ours) {
    return ours;
  }
  if (readOnly_) return format == kFormat ? Status() : Status(*readOnly_);
  if (Status wal = exec("PRAGMA journal_mode=WAL"); !wal) return wal;
  return transaction([this, format]() -> Status {
    if (format == 0) return exec(kSchema);
    if (format == 1) return migrateFromFormat1();
    return {};
  });
}

Status RunStore::checkTables(int format) {
  std::span<const Table> expected(format == 1 ? std::span<const Table>(kFormat1Tables)
                                              : std::span<const Table>(kFormat2Tables));
  Result<std::vector<std::string>> tables =
      names("SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
  if (!tables) return tables.error();
  bool ours = tables->size() == expected.size();
  for (size_t i = 0; ours && i < expected.size(); ++i) {
    Result<std::vector<std::string>> columns =
        names("SELECT name FROM pragma_table_info(?1) ORDER BY cid", expected[i].name);
    if (!columns) return columns.error();
    ours = (*tables)[i] == expected[i].name && joined(*columns) == expected[i].columns;
  }
  if (ours) return {};
  damaged_ = true;
  return Error("a database of something else: not the tables of format " + std::to_string(format));
}

Result<std::vector<std::string>> RunStore::names(const char* sql, std::string_view bound) {
  Statement statement;
  int code = prepare(db_, sql, statement);
  if (code != SQLITE_OK) return failure(code);
  if (!bound.empty()) bindText(statement.get(), 1, bound);
  std::vector<std::string> found;
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
    found.emplace_back(columnText(statement.get(), 0));
  }
  if (code != SQLITE_DONE) return failure(code);
  return found;
}

// Format 1 kept the endpoint and the whole path in every row: its rows are written anew, in
// the transaction that setUp holds, and its table dropped.
Status RunStore::migrateFromFormat1() {
  if (Status renamed = exec("ALTER TABLE runs RENAME TO runs_format1"); !renamed) return renamed;
  if (Status made = exec(kSchema); !made) return made;
  if (Status copied = copyFormat1Rows(); !copied) return copied;
  return exec("DROP TABLE runs_format1");
}

Status RunStore::copyFormat1Rows() {
  Statement old;
  int code = prepare(
      db_, "SELECT endpoint, path, steam_id, size, mtime, rejections FROM runs_format1", old);
  Writer writer(db_);
  if (code == SQLITE_OK) code = writer.prepare();
  StoredRun run;
  while (code == SQLITE_OK && (code = sqlite3_step(old.get())) == SQLITE_ROW) {
    run.path.assign(columnText(old.get(), 1));
    run.steamID.assign(columnText(old.get(), 2));
    run.stamp = {wholeNumber(old.get(), 3), storedTime(old.get(), 4)};
    run.rejections = wholeCount(old.get(), 5);
    code = writer.put(columnText(old.get(), 0), run);
  }
  if (code == SQLITE_DONE) code = writer.flush();
  if (code != SQLITE_OK) return failure(code);
  return {};
}

Result<int> RunStore::pragmaNumber(const char* sql) {
  Statement statement;
  int code = prepare(db_, sql, statement);
  if (code == SQLITE_OK) code = sqlite3_step(statement.get());
  if (code != SQLITE_ROW) return failure(code);
  return sqlite3_column_int(statement.get(), 0);
}

Status RunStore::exec(const char* sql) {
  int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return failure(code);
  return {};
}

Error RunStore::failure(int code) {
  lastCode_ = code;
  if (troubleOf(code) == StoreTrouble::kDamaged) damaged_ = true;
  const char* message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  return Error(oneLine(message ? message : sqlite3_errstr(code)));
}

// The folders first (a few), then each one's runs: the rows carry only what is theirs.
Status RunStore::visitFolders(const std::string& endpoint, StoredFolderVisitor& visitor) {
  struct Folder {
    int64_t id;
    std::string path, steamID;
  };
  std::vector<Folder> folders;
  Statement statement;
  int code = prepare(
      db_, "SELECT id, path, steam_id FROM folders WHERE endpoint = ?1 ORDER BY path, steam_id",
      statement);
  if (code != SQLITE_OK) return failure(code);
  bindText(statement.get(), 1, endpoint);
  while ((code = sqlite3_step(statement.get())) == SQLITE_ROW) {
    folders.push_back({sqlite3_column_int64(statement.get(), 0),
                       std::string(columnText(statement.get(), 1)),
                       std::string(columnText(statement.get(), 2))});
  }
  if (code != SQLITE_DONE) return failure(code);
  code =
      prepare(db_, "SELECT name, size, mtime, rejections FROM runs WHERE folder = ?1", statement);
  sqlite3_stmt* rows = statement.get();
  for (size_t i = 0; code == SQLITE_OK && i < folders.size(); ++i) {
    sqlite3_bind_int64(rows, 1, folders[i].id);
    visitor.folder(folders[i].path, folders[i].steamID);
    while ((code = sqlite3_step(rows)) == SQLITE_ROW) {
      visitor.run(
          {columnText(rows, 0), {wholeNumber(rows, 1), storedTime(rows, 2)}, wholeCount(rows, 3)});
    }
    if (code == SQLITE_DONE) code = sqlite3_reset(rows);
  }
  if (code != SQLITE_OK) return failure(code);
  return {};
}

Status RunStore::visit(const std::string& endpoint,
                       const std::function<void(const StoredRun&)>& visit) {
  struct WholeRuns final : StoredFolderVisitor {
    explicit WholeRuns(const std::function<void(const StoredRun&)>& visit) : each(visit) {}
    void folder(std::string_view path, std::string_view steamID) override {
      folderPath = path;
      whole.steamID = steamID;
    }
    void run(const StoredName& stored) override {
      whole.path.assign(folderPath).append(stored.name);
      whole.stamp = stored.stamp;
      whole.rejections = stored.rejections;
      each(whole);
    }
    const std::function<void(const StoredRun&)>& each;
    std::string folderPath;
    StoredRun whole;
  } wholeRuns(visit);
  return visitFolders(endpoint, wholeRuns);
}

// Any failure, of the writing or of the commit, rolls the whole transaction back.
Status RunStore::transaction(const std::function<Status()>& write) {
  if (readOnly_) return *readOnly_;
  if (Status begun = exec("BEGIN IMMEDIATE"); !begun) return begun;
  Status written = write();
  if (written) written = exec("COMMIT");
  if (written) return {};
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return written;
}

// Runs `bind` and the statement for every item inside one transaction, then drops the folders
// left without runs.
template <typename Item, typename Bind>
Status RunStore::inTransaction(const char* sql, std::span<const Item> items, Bind bind) {
  return transaction([&]() -> Status {
    Statement statement;
    int code = prepare(db_, sql, statement);
    for (size_t i = 0; code == SQLITE_OK && i < items.size(); ++i) {
      bind(statement.get(), items[i]);
      code = stepOnce(statement);
    }
    if (code != SQLITE_OK) return failure(code);
    return exec(kDropEmptyFolders);
  });
}

Status RunStore::write(const std::string& endpoint, std::span<const StoredRun> runs) {
  return transaction([&]() -> Status {
    int code = SQLITE_OK;
    if (!writer_) {
      auto writer = std::make_unique<Writer>(db_);
      code = writer->prepare();
      if (code != SQLITE_OK) return failure(code);
      writer_ = std::move(writer);
    }
    writer_->forgetFolder();
    for (size_t i = 0; code == SQLITE_OK && i < runs.size(); ++i) {
      code = writer_->put(endpoint, runs[i]);
    }
    if (code == SQLITE_OK) code = writer_->flush();
    if (code != SQLITE_OK) return failure(code);
    return {};
  });
}

Status RunStore::remove(const std::string& endpoint, std::span<const std::string> paths) {
  return inTransaction(
      "DELETE FROM runs WHERE name = ?3 AND folder IN"
      " (SELECT id FROM folders WHERE endpoint = ?1 AND path = ?2)",
      paths, [&endpoint](sqlite3_stmt* statement, const std::string& path) {
        size_t nameAt = runNameStart(path);
        bindText(statement, 1, endpoint);
        bindText(statement, 2, std::string_view(path).substr(0, nameAt));
        bindText(statement, 3, std::string_view(path).substr(nameAt));
      });
}

Status RunStore::forget(const std::string& endpoint) {
  const std::string endpoints[] = {endpoint};
  return inTransaction(
      "DELETE FROM runs WHERE folder IN (SELECT id FROM folders WHERE endpoint = ?1)",
      std::span<const std::string>(endpoints),
      [](sqlite3_stmt* statement, const std::string& each) { bindText(statement, 1, each); });
}

// Nothing on a read-only store: compacting saves room, and no record depends on it.
Status RunStore::compactIfSparse() {
  if (readOnly_) return {};
  Result<int> pages = pragmaNumber("PRAGMA page_count");
  if (!pages) return pages.error();
  Result<int> free = pragmaNumber("PRAGMA freelist_count");
  if (!free) return free.error();
  if (*free <= *pages - *free) return {};
  return exec("VACUUM");
}

Status RunStore::checkpoint() {
  if (readOnly_) return *readOnly_;
  int code = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (code != SQLITE_OK) return failure(code);
  return {};
}

void RunStore::releaseMemory() { sqlite3_db_release_memory(db_); }
