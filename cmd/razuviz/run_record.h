// The record of finished runs as one razuviz keeps it: opened at start in the folder that
// RAZUVIZ_STATE_DIR names, read into the run book before the first pass, and written after
// every batch. Losing it only ever costs sending runs again.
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

class RunRecord {
 public:
  static constexpr std::string_view kFileName = "finished-runs.db";
  // An empty file of this name in the folder: forget the endpoint's records at the next start.
  static constexpr std::string_view kForgetMarker = "forget";

  // Opens the record in `dir` for the endpoint, honours the forget marker and reads the
  // endpoint's records into the book: a file that still has its recorded size and time starts
  // finished (or with its rejections); one that changed or is gone starts unknown. Every outcome
  // is logged; nullptr means going on without a record. `now` names a damaged file moved aside.
  static std::unique_ptr<RunRecord> start(const std::string& dir, const std::string& endpoint,
                                          RunBook& book, const std::tm& now);

  // Writes one batch's records. False when that failed (logged); the record is then to go.
  bool book(std::span<const StoredRun> runs);

 private:
  RunRecord(std::unique_ptr<RunStore> store, std::string endpoint)
      : store_(std::move(store)), endpoint_(std::move(endpoint)) {}

  bool honourForgetMarker(const std::string& dir);
  bool readInto(RunBook& book);
  void logWriteFailure(const Error& cause) const;

  std::unique_ptr<RunStore> store_;
  std::string endpoint_;
};
