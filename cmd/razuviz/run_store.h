// The record of finished runs on disk: one SQLite file, written once per batch, that keeps
// every committed batch through kills and power cuts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.h"
#include "platform.h"

struct sqlite3;

// One run file's record: the file as it was sent, and the service's verdict on it.
struct StoredRun {
  std::string path;
  std::string steamID;
  platform::FileStamp stamp;
  int rejections = 0;  // 0 when finished
};

// One row of a folder, as RunStore::visitFolders hands it over: valid only during the call.
struct StoredName {
  std::string_view name;
  platform::FileStamp stamp;
  int rejections = 0;
};

// What reading the store's records folder by folder calls: each folder once, then each of its
// rows.
class StoredFolderVisitor {
 public:
  // `path` runs up to and with the folder's last separator, so that it and a name give back
  // the run's path byte for byte; `steamID` is the account of every row that follows.
  virtual void folder(std::string_view path, std::string_view steamID) = 0;
  virtual void run(const StoredName& run) = 0;

 protected:
  ~StoredFolderVisitor() = default;
};

// Why a store did not open.
enum class StoreTrouble {
  kBusy,     // another process holds it; nothing of it was touched
  kNewer,    // a later format than this razuviz knows; left as it is
  kDamaged,  // not a database, one of something else, or one whose pages do not check out
  kFailed,   // the file or its folder cannot be opened or written
};

struct StoreFailure {
  StoreTrouble trouble;
  Error cause;
};

class RunStore;
using StoreOpening = std::variant<std::unique_ptr<RunStore>, StoreFailure>;

// The records, keyed by endpoint and path; each folder's endpoint, path and account are kept
// once, its runs by name. The process that opens the file holds it alone until the store is
// closed, and the close leaves everything in the file itself (no -wal beside it).
class RunStore {
 public:
  // The format this razuviz writes, kept in the file's user_version. Format 1 (a row per path)
  // is rewritten to it when opened.
  static constexpr int kFormat = 2;

  // Opens the file, which must exist (platform::makePrivateFile), making its tables if it has
  // none. A file that cannot be written opens read-only (see readOnly).
  static StoreOpening open(const std::string& file);

  ~RunStore();
  RunStore(const RunStore&) = delete;
  RunStore& operator=(const RunStore&) = delete;

  const std::string& file() const { return file_; }

  // Why the store cannot be written, when it opened read-only: every write then fails with
  // this cause and leaves the file as it is.
  const std::optional<Error>& readOnly() const { return readOnly_; }

  // After a failure: whether it showed the file is not a sound record (a page that does not
  // check out), so that it is to be moved aside rather than kept.
  bool damaged() const { return damaged_; }

  // Every record of the endpoint, folder by folder in the order of their paths, each folder's
  // path and account given once and then its rows. The rows are the only scan of the file: a
  // damaged page met here fails with damaged() set.
  Status visitFolders(const std::string& endpoint, StoredFolderVisitor& visitor);

  // The same records, each as a whole run, for a look at what the store holds.
  Status visit(const std::string& endpoint, const std::function<void(const StoredRun&)>& visit);

  // Writes the runs, replacing their earlier records, in one transaction that a kill does not
  // undo (a power cut may: the batch is then sent again and answered "duplicate").
  Status write(const std::string& endpoint, std::span<const StoredRun> runs);

  // Deletes the records of these paths, in one transaction.
  Status remove(const std::string& endpoint, std::span<const std::string> paths);

  // Deletes every record of the endpoint.
  Status forget(const std::string& endpoint);

  // Rewrites the file when its free pages outnumber the live ones.
  Status compactIfSparse();

  // Moves what the -wal holds into the file and empties the -wal, so that the file alone holds
  // every record.
  Status checkpoint();

  // Gives back the memory SQLite keeps for its page cache.
  void releaseMemory();

 private:
  RunStore(std::string file, sqlite3* db);

  Status setUp(int format);
  // The tables of a file of that format are ours, with our columns, or it is damaged.
  Status checkTables(int format);
  Result<std::vector<std::string>> names(const char* sql, std::string_view bound = {});
  Status migrateFromFormat1();
  Status copyFormat1Rows();
  // The first column of the statement's first row, as a number.
  Result<int> pragmaNumber(const char* sql);
  Status exec(const char* sql);
  template <typename Item, typename Bind>
  Status inTransaction(const char* sql, std::span<const Item> items, Bind bind);
  // Runs `write` inside one transaction, rolled back when it fails; refused when read-only.
  Status transaction(const std::function<Status()>& write);
  // SQLite's message for the code, on one line, the code kept for troubleOf and damaged().
  Error failure(int code);

  std::string file_;
  sqlite3* db_;
  int lastCode_ = 0;      // of the last failure
  bool damaged_ = false;  // the pages or the tables show the file is not a sound record
  std::optional<Error> readOnly_;
  class Writer;                     // run_store_writer.h
  std::unique_ptr<Writer> writer_;  // made at the first write
};
