#include "run_store.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string_view>
#include <utility>

namespace {

constexpr const char* kSchema =
    "CREATE TABLE runs (endpoint TEXT NOT NULL, path TEXT NOT NULL, steam_id TEXT NOT NULL,"
    " size INTEGER NOT NULL, mtime INTEGER NOT NULL, rejections INTEGER NOT NULL,"
    " PRIMARY KEY (endpoint, path)) WITHOUT ROWID";

// A prepared statement, finalized when it goes.
struct Finalize {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, Finalize>;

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

// Failures where the file or its folder cannot be written, but reading may still work.
bool isUnwritable(int code) {
  switch (code & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
    case SQLITE_PERM:
      return true;
    default:
      return false;
  }
}

// The path as a "file:" URI, for the parameters only a URI takes: the characters a URI gives
// a meaning to are escaped.
std::string fileURI(std::string_view path) {
  std::string uri = path.starts_with('/') ? "file://" : "file:";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      uri += c == '%' ? "%25" : c == '?' ? "%3f" : "%23";
    } else {
      uri += c;
    }
  }
  return uri;
}

// A whole number as stored; anything else reads as -1, which no sound record holds.
int64_t wholeNumber(sqlite3_stmt* statement, int index) {
  return sqlite3_column_type(statement, index) == SQLITE_INTEGER
             ? sqlite3_column_int64(statement, index)
             : -1;
}

// Text goes in as bound bytes, never spliced into the SQL.
void bindText(sqlite3_stmt* statement, int index, std::string_view text) {
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
}

std::string_view columnText(sqlite3_stmt* statement, int index) {
  const auto* text = static_cast<const char*>(sqlite3_column_blob(statement, index));
  return text ? std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(statement, index)))
              : std::string_view();
}

}  // namespace

StoreOpening RunStore::open(const std::string& file) {
  std::optional<Error> unwritable;
  StoreOpening opening = openForWriting(file, unwritable);
  if (!unwritable) return opening;
  StoreOpening reading = openForReading(file, std::move(*unwritable));
  return std::holds_alternative<StoreFailure>(reading) ? std::move(opening) : std::move(reading);
}

StoreOpening RunStore::openForWriting(const std::string& file, std::optional<Error>& unwritable) {
  sqlite3* db = nullptr;
  // On Windows SQLite's own file layer already retries a read, write or delete that fails
  // while an antivirus or indexer holds the file (winRetryIoerr); there is no retry of ours.
  int code =
      sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<RunStore> store(new RunStore(file, db));
  if (code == SQLITE_OK && sqlite3_db_readonly(db, "main") == 1) {  // SQLite fell back itself
    unwritable = store->systemCause(Error("the file is read-only"));
    return StoreFailure{StoreTrouble::kFailed, *unwritable};
  }
  // Held alone from the first read on: a second razuviz gets SQLITE_BUSY and touches nothing.
  // Exclusive before WAL also keeps the WAL index in memory, with no -shm file.
  Status set = code == SQLITE_OK ? store->exec(
                                       "PRAGMA locking_mode=EXCLUSIVE; PRAGMA "
                                       "synchronous=FULL; PRAGMA cache_size=-256")
                                 : store->failure(code);
  Result<int> format = set ? store->pragmaNumber("PRAGMA user_version") : set.error();
  if (format && *format > kFormat) {
    return StoreFailure{StoreTrouble::kNewer, Error("format " + std::to_string(*format))};
  }
  Status ready = format ? store->setUp(*format) : format.error();
  if (ready) return store;
  if (store->damaged_) return StoreFailure{StoreTrouble::kDamaged, ready.error()};
  if (isUnwritable(store->lastCode_)) unwritable = store->systemCause(ready.error());
  return StoreFailure{troubleOf(store->lastCode_), ready.error()};
}

// Immutable: SQLite reads the file as it stands, with no lock, no -shm and no look at a
// -wal file, none of which a folder that cannot be written allows. Bookings still in a -wal
// are not seen, which only sends their runs again.
StoreOpening RunStore::openForReading(const std::string& file, Error why) {
  sqlite3* db = nullptr;
  std::string uri = fileURI(file) + "?immutable=1";
  int code = sqlite3_open_v2(uri.c_str(), &db,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  std::unique_ptr<RunStore> store(new RunStore(file, db));
  if (code != SQLITE_OK) return StoreFailure{troubleOf(code), store->failure(code)};
  Result<int> format = store->pragmaNumber("PRAGMA user_version");
  if (!format) return StoreFailure{troubleOf(store->lastCode_), format.error()};
  if (*format > kFormat) {
    return StoreFailure{StoreTrouble::kNewer, Error("format " + std::to_string(*format))};
  }
  if (*format == 0) return StoreFailure{StoreTrouble::kFailed, why};  // nothing in it yet
  if (Status checked = store->checkPages(); !checked) {
    return StoreFailure{store->damaged_ ? StoreTrouble::kDamaged : troubleOf(store->lastCode_),
                        checked.error()};
  }
  store->readOnly_ = std::move(why);
  return store;
}

// The system's word for the last failure where it gave one ("permission denied"), which says
// more than SQLite's ("disk I/O error"). Where SQLite found the file or folder read-only
// without a failing call, making the log file it needs there tells why.
Error RunStore::systemCause(const Error& failed) const {
  if (int code = sqlite3_system_errno(db_); code != 0) return Error(platform::systemMessage(code));
  if (Status made = platform::makePrivateFile(file_ + "-wal"); !made) return made.error();
  return failed;
}

RunStore::~RunStore() { sqlite3_close_v2(db_); }

// WAL, its pages checked, the lock taken for writing, the table made in a file that has none.
Status RunStore::setUp(int format) {
  if (Status wal = exec("PRAGMA journal_mode=WAL"); !wal) return wal;
  if (Status checked = checkPages(); !checked) return checked;
  if (format == 0) {
    Result<int> tables = pragmaNumber("SELECT count(*) FROM sqlite_schema");
    if (!tables) return tables.error();
    if (*tables != 0) {
      damaged_ = true;
      return Error("a database of something else");
    }
  }
  if (Status begun = exec("BEGIN EXCLUSIVE"); !begun) return begun;
  if (format == 0) {
    std::string create = std::string(kSchema) + "; PRAGMA user_version=" + std::to_string(kFormat);
    if (Status made = exec(create.c_str()); !made) {
      (void)exec("ROLLBACK");
      return made;
    }
  }
  return exec("COMMIT");
}

Status RunStore::checkPages() {
  sqlite3_stmt* raw = nullptr;
  int code = sqlite3_prepare_v2(db_, "PRAGMA quick_check(1)", -1, &raw, nullptr);
  Statement statement(raw);
  if (code == SQLITE_OK) code = sqlite3_step(raw);
  if (code != SQLITE_ROW) return failure(code);
  std::string verdict(columnText(raw, 0));
  if (verdict == "ok") return {};
  damaged_ = true;
  return Error(verdict);
}

Result<int> RunStore::pragmaNumber(const char* sql) {
  sqlite3_stmt* raw = nullptr;
  int code = sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr);
  Statement statement(raw);
  if (code == SQLITE_OK) code = sqlite3_step(raw);
  if (code != SQLITE_ROW) return failure(code);
  return sqlite3_column_int(raw, 0);
}

Status RunStore::exec(const char* sql) {
  int code = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
  if (code != SQLITE_OK) return failure(code);
  return {};
}

Error RunStore::failure(int code) {
  lastCode_ = code;
  const char* message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
  return Error(message ? message : sqlite3_errstr(code));
}

Status RunStore::visit(const std::string& endpoint,
                       const std::function<void(const StoredRun&)>& visit) {
  sqlite3_stmt* raw = nullptr;
  int code = sqlite3_prepare_v2(
      db_,
      "SELECT path, steam_id, size, mtime, rejections FROM runs WHERE endpoint = ?1"
      " ORDER BY path",
      -1, &raw, nullptr);
  Statement statement(raw);
  if (code != SQLITE_OK) return failure(code);
  bindText(raw, 1, endpoint);
  StoredRun run;
  while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
    // Assigned, not built anew: the strings keep their room from row to row.
    run.path.assign(columnText(raw, 0));
    run.steamID.assign(columnText(raw, 1));
    run.stamp = {wholeNumber(raw, 2), wholeNumber(raw, 3)};
    run.rejections = static_cast<int>(std::clamp<int64_t>(wholeNumber(raw, 4), -1, INT_MAX));
    visit(run);
  }
  if (code != SQLITE_DONE) return failure(code);
  return {};
}

// Runs `each` for every item inside one transaction, the statement reset in between; any
// failure rolls the whole transaction back.
template <typename Item, typename Bind>
Status RunStore::inTransaction(const char* sql, std::span<const Item> items, Bind bind) {
  if (Status begun = exec("BEGIN IMMEDIATE"); !begun) return begun;
  sqlite3_stmt* raw = nullptr;
  int code = sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr);
  Statement statement(raw);
  for (size_t i = 0; code == SQLITE_OK && i < items.size(); ++i) {
    bind(raw, items[i]);
    code = sqlite3_step(raw);
    if (code == SQLITE_DONE) code = sqlite3_reset(raw);
  }
  if (code == SQLITE_OK) code = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (code == SQLITE_OK) return {};
  Error failed = failure(code);
  statement.reset();
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  return failed;
}

Status RunStore::book(const std::string& endpoint, std::span<const StoredRun> runs) {
  return inTransaction(
      "INSERT OR REPLACE INTO runs (endpoint, path, steam_id, size, mtime, rejections)"
      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
      runs, [&endpoint](sqlite3_stmt* statement, const StoredRun& run) {
        bindText(statement, 1, endpoint);
        bindText(statement, 2, run.path);
        bindText(statement, 3, run.steamID);
        sqlite3_bind_int64(statement, 4, run.stamp.size);
        sqlite3_bind_int64(statement, 5, run.stamp.modified);
        sqlite3_bind_int(statement, 6, run.rejections);
      });
}

Status RunStore::remove(const std::string& endpoint, std::span<const std::string> paths) {
  return inTransaction("DELETE FROM runs WHERE endpoint = ?1 AND path = ?2", paths,
                       [&endpoint](sqlite3_stmt* statement, const std::string& path) {
                         bindText(statement, 1, endpoint);
                         bindText(statement, 2, path);
                       });
}

Status RunStore::forget(const std::string& endpoint) {
  const std::string endpoints[] = {endpoint};
  return inTransaction(
      "DELETE FROM runs WHERE endpoint = ?1", std::span<const std::string>(endpoints),
      [](sqlite3_stmt* statement, const std::string& each) { bindText(statement, 1, each); });
}

Status RunStore::compactIfSparse() {
  Result<int> pages = pragmaNumber("PRAGMA page_count");
  if (!pages) return pages.error();
  Result<int> free = pragmaNumber("PRAGMA freelist_count");
  if (!free) return free.error();
  if (*free <= *pages - *free) return {};
  return exec("VACUUM");
}

Status RunStore::checkpoint() {
  int code = sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  if (code != SQLITE_OK) return failure(code);
  return {};
}

void RunStore::releaseMemory() { sqlite3_db_release_memory(db_); }
