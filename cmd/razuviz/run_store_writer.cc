/*
 * Queues runs and writes them to the runs table in groups of up to fifty. put() splits the path
 * into folder and name, has folderOf() find or add the folder's row, drops the run's rows under
 * other accounts, then queues the run; flush() binds the queued rows and steps the INSERT.
 * prepare() has to succeed before either, and a flush() has to follow the last put(), or a group
 * short of fifty stays unwritten.
 */
#include "run_store_writer.h"

namespace {

// The rows one INSERT of the writer puts: a statement's own work (its cursor, its end) is then
// paid once for these many rows, not for each.
constexpr int kRowsPerInsert = 50;

// "INSERT OR REPLACE INTO runs ... VALUES (?, ?, ?, ?, ?), ..." of that many rows, numbered.
std::string insertOfRows(int rows) {
  std::string sql = "INSERT OR REPLACE INTO runs (folder, name, size, mtime, rejections) VALUES ";
  for (int row = 0; row < rows; ++row) {
    sql += row ? ", (" : "(";
    for (int column = 0; column < 5; ++column) {
      // Numbers run on across rows: row 1, column 0 is ?6, and the last of fifty rows ends at
      // ?250.
      sql += (column ? ", ?" : "?") + std::to_string(row * 5 + column + 1);
    }
    sql += ")";
  }
  return sql;
}

}  // namespace

size_t runNameStart(std::string_view path) {
  bool windows = platform::nativePathStyle() == PathStyle::kWindows;
  size_t separator = windows ? path.find_last_of("\\/") : path.rfind('/');
  // "a/b" gives 2, so the folder is "a/" and the name "b"; without a separator the folder is
  // empty.
  return separator == std::string_view::npos ? 0 : separator + 1;
}

int RunStore::Writer::prepare() {
  constexpr unsigned kKept = SQLITE_PREPARE_PERSISTENT;
  int code = ::prepare(
      db_, "SELECT id, steam_id = ?3 FROM folders WHERE endpoint = ?1 AND path = ?2", findFolders_);
  if (code == SQLITE_OK) {
    code = ::prepare(db_, "INSERT INTO folders (endpoint, path, steam_id) VALUES (?1, ?2, ?3)",
                     addFolder_, kKept);
  }
  if (code == SQLITE_OK) {
    code = ::prepare(db_, "DELETE FROM runs WHERE folder = ?1 AND name = ?2", dropRun_, kKept);
  }
  if (code == SQLITE_OK) {
    code = ::prepare(db_,
                     "INSERT OR REPLACE INTO runs (folder, name, size, mtime, rejections)"
                     " VALUES (?1, ?2, ?3, ?4, ?5)",
                     putRun_, kKept);
  }
  if (code == SQLITE_OK) {
    code = ::prepare(db_, insertOfRows(kRowsPerInsert).c_str(), putRows_, kKept);
  }
  return code;
}

void RunStore::Writer::forgetFolder() {
  // With -1 the next folderOf() cannot take its shortcut and looks up again, which also refills
  // others_.
  folder_ = -1;
  pending_.clear();
  names_.clear();
}

int RunStore::Writer::put(std::string_view endpoint, const StoredRun& run) {
  std::string_view path = run.path;
  size_t nameAt = runNameStart(path);
  std::string_view name = path.substr(nameAt);
  int code = folderOf(endpoint, path.substr(0, nameAt), run.steamID);
  // The rows put before are written before any other account's row is dropped: one of them
  // may be the row to drop.
  if (code == SQLITE_OK && !others_.empty()) code = flush();
  for (size_t i = 0; code == SQLITE_OK && i < others_.size(); ++i) {
    sqlite3_bind_int64(dropRun_.get(), 1, others_[i]);
    bindText(dropRun_.get(), 2, name);
    code = stepOnce(dropRun_);
  }
  if (code != SQLITE_OK) return code;
  // An offset and a size, not a view: appending a later name may move the buffer of names_.
  pending_.push_back({folder_, names_.size(), name.size(), run.stamp, run.rejections});
  names_.append(name);
  return pending_.size() == kRowsPerInsert ? flush() : SQLITE_OK;
}

int RunStore::Writer::flush() {
  bool whole = pending_.size() == kRowsPerInsert;
  int code = SQLITE_OK;
  for (size_t i = 0; code == SQLITE_OK && i < pending_.size(); ++i) {
    sqlite3_stmt* put = whole ? putRows_.get() : putRun_.get();
    // In a whole group row 2 takes parameters 11 to 15; a single row takes 1 to 5 each time.
    bind(put, whole ? static_cast<int>(i) * 5 : 0, pending_[i]);
    if (!whole) code = stepOnce(putRun_);
  }
  if (whole) code = stepOnce(putRows_);
  // Emptied after a failure too: rows not written by then are dropped, and only the returned code
  // tells of it.
  pending_.clear();
  names_.clear();
  return code;
}

int RunStore::Writer::folderOf(std::string_view endpoint, std::string_view path,
                               std::string_view steamID) {
  // On this shortcut others_ stays as the last lookup filled it, so put() still drops the other
  // accounts' rows for each further run.
  if (folder_ >= 0 && endpoint == endpoint_ && path == path_ && steamID == steamID_) {
    return SQLITE_OK;
  }
  endpoint_.assign(endpoint);
  path_.assign(path);
  steamID_.assign(steamID);
  // Cleared before the lookup, so that a failure below cannot pair the new key with the old
  // folder's id.
  folder_ = -1;
  others_.clear();
  sqlite3_stmt* find = findFolders_.get();
  for (sqlite3_stmt* each : {find, addFolder_.get()}) {
    bindText(each, 1, endpoint_);
    bindText(each, 2, path_);
    bindText(each, 3, steamID_);
  }
  int code;
  while ((code = sqlite3_step(find)) == SQLITE_ROW) {
    if (sqlite3_column_int(find, 1)) {
      folder_ = sqlite3_column_int64(find, 0);
    } else {
      others_.push_back(sqlite3_column_int64(find, 0));
    }
  }
  sqlite3_reset(find);
  if (code != SQLITE_DONE || folder_ >= 0) return code == SQLITE_DONE ? SQLITE_OK : code;
  code = stepOnce(addFolder_);
  if (code == SQLITE_OK) folder_ = sqlite3_last_insert_rowid(db_);
  return code;
}

void RunStore::Writer::bind(sqlite3_stmt* put, int first, const Row& row) const {
  sqlite3_bind_int64(put, first + 1, row.folder);
  bindText(put, first + 2, std::string_view(names_).substr(row.nameAt, row.nameSize));
  sqlite3_bind_int64(put, first + 3, row.stamp.size);
  // Stored as a bare count of the clock's own ticks, so a reader has to use the same unit.
  sqlite3_bind_int64(put, first + 4, row.stamp.modified.time_since_epoch().count());
  sqlite3_bind_int(put, first + 5, row.rejections);
}
