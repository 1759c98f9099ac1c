// The record of finished runs as one razuviz keeps it: opened at start in the folder that
// RAZUVIZ_STATE_DIR names once the folder and its files are found to be the user's alone, read
// into the run book before the first pass (each row checked), then keeping every batch's
// verdicts, checkpointed after every pass that kept something. Losing it only ever costs sending
// runs again.
#pragma once

#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "run_book.h"
#include "run_store.h"
#include "url.h"

// "scheme://host:port/path" of the endpoint, the key of its records: lower-case scheme and host,
// the port a request goes to, never the user info.
std::string recordEndpoint(const ParsedURL& url);

// What a row must fit to be one that this razuviz kept.
struct RecordBounds {
  std::string saveRoot;  // a row names a run file discovery finds under it
  int maxAttempts = 3;   // SyncLimits::maxAttempts: no file keeps more rejections
};

class RunRecord {
 public:
  static constexpr std::string_view kFileName = "finished-runs.db";

  // Opens the record in `dir` for the endpoint, honours the forget marker and reads the
  // endpoint's records into the book: a file that still has its recorded size and time starts
  // finished (or with its rejections); one that changed or is gone starts unknown, and so does
  // one whose row does not fit `bounds`. A folder or file of the record that another user owns
  // means no record; one of the user's that others may use is made private. A record that
  // cannot be written is read and left as it is. Every outcome is logged in one line; nullptr
  // means going on without a record. `now` names a damaged file moved aside.
  static std::unique_ptr<RunRecord> start(const std::string& dir, const std::string& endpoint,
                                          const RecordBounds& bounds, RunBook& book,
                                          const std::tm& now);

  // Keeps one batch's rows, which the store writes at once; a record that cannot be written
  // keeps nothing. False when writing failed (logged); the record is then to go.
  bool keep(std::span<const StoredRun> runs);

  // At the end of a pass: what was kept since the last one goes from SQLite's log into the
  // file itself. False when that failed (logged); the record is then to go.
  bool endPass();

 private:
  RunRecord(std::unique_ptr<RunStore> store, std::string endpoint)
      : store_(std::move(store)), endpoint_(std::move(endpoint)) {}

  bool honourForgetMarker(const std::string& dir);
  Status readInto(RunBook& book, const RecordBounds& bounds);
  void logWriteFailure(const Error& cause) const;

  std::unique_ptr<RunStore> store_;
  std::string endpoint_;
  bool unsaved_ = false;  // kept since the last checkpoint
};
