// The record of finished runs on disk: one SQLite file, written once per batch, that keeps
// every committed batch through kills and power cuts.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>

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
// A stored value that is no whole number reads as -1, and a count beyond an int as -1 or
// INT_MAX: values that no sound record holds, for the reader to leave out.

// Why a store did not open.
enum class StoreTrouble {
  kBusy,     // another process holds it; nothing of it was touched
  kNewer,    // a later format than this razuviz knows; left as it is
  kDamaged,  // not a database, or one whose pages do not check out
  kFailed,   // the file or its folder cannot be opened or written
};

struct StoreFailure {
  StoreTrouble trouble;
  Error cause;
};

class RunStore;
using StoreOpening = std::variant<std::unique_ptr<RunStore>, StoreFailure>;

// The records, keyed by endpoint and path. The process that opens the file holds it alone
// until the store is closed.
class RunStore {
 public:
  // The format this razuviz writes, kept in the file's user_version.
  static constexpr int kFormat = 1;

  // Opens the file, which must exist (platform::makePrivateFile), making its table if it has
  // none. A record that cannot be written (a read-only folder or file) is opened for reading
  // alone, as it is on disk: readOnly() then tells why, and every write fails.
  static StoreOpening open(const std::string& file);

  ~RunStore();
  RunStore(const RunStore&) = delete;
  RunStore& operator=(const RunStore&) = delete;

  const std::string& file() const { return file_; }

  // Why the store could only be opened for reading; empty when it can be written.
  const std::optional<Error>& readOnly() const { return readOnly_; }

  // Every record of the endpoint, in the order of their paths.
  Status visit(const std::string& endpoint, const std::function<void(const StoredRun&)>& visit);

  // Writes the runs, replacing their earlier records, in one durable transaction.
  Status book(const std::string& endpoint, std::span<const StoredRun> runs);

  // Deletes the records of these paths, in one transaction.
  Status remove(const std::string& endpoint, std::span<const std::string> paths);

  // Deletes every record of the endpoint.
  Status forget(const std::string& endpoint);

  // Rewrites the file when its free pages outnumber the live ones.
  Status compactIfSparse();

  // Moves every booking from the write-ahead log into the file itself and empties the log, so
  // that the file alone holds them.
  Status checkpoint();

  // Gives back the memory SQLite keeps for its page cache.
  void releaseMemory();

 private:
  RunStore(std::string file, sqlite3* db) : file_(std::move(file)), db_(db) {}

  // The file opened for writing; `unwritable` is set when it failed only for want of the right
  // to write.
  static StoreOpening openForWriting(const std::string& file, std::optional<Error>& unwritable);
  // The file opened for reading alone, as it is on disk; `why` is what readOnly() gives.
  static StoreOpening openForReading(const std::string& file, Error why);

  Status setUp(int format);
  Status checkPages();
  // The first column of the statement's first row, as a number.
  Result<int> pragmaNumber(const char* sql);
  Status exec(const char* sql);
  template <typename Item, typename Bind>
  Status inTransaction(const char* sql, std::span<const Item> items, Bind bind);
  // SQLite's message for the code, which is kept for troubleOf.
  Error failure(int code);
  Error systemCause(const Error& failed) const;

  std::string file_;
  sqlite3* db_;
  std::optional<Error> readOnly_;
  int lastCode_ = 0;      // of the last failure
  bool damaged_ = false;  // the pages or the tables show the file is not a sound record
};
