// What the process has learned about run files, and the per-account sync that
// uploads the unfinished ones and notes each outcome in the book.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batching.h"
#include "discovery.h"
#include "duration.h"
#include "platform.h"
#include "run_book.h"
#include "run_record.h"
#include "stop_signal.h"
#include "upload.h"

// Sends one batch to the endpoint it was made for; uploadBatch over the program's client, a
// scripted service in tests.
using Uploader =
    std::function<Result<UploadReply>(const std::string& steamID, const std::string& nickname,
                                      const std::vector<std::string>& files)>;

// The time now on the scale of a file's stamp; the system's clock, a script in tests.
using WallClock = std::function<platform::WallTime()>;
platform::WallTime systemWallClock();

struct SyncLimits {
  int maxAttempts = 3;  // "rejected" answers after which a file is given up
  BatchLimits batch;
};

// Where a record is kept, the game may still be writing a run file: one changed within this
// time of the pass waits for the next pass ...
inline constexpr Duration kSettling = 2 * kSecond;
// ... and one that changes within this time of being noted finished is sent again.
inline constexpr Duration kRecheck = kHour;

class SyncState {
 public:
  // A request to `stop` ends the sync between batches, and an abandoned batch is neither
  // noted nor reported.
  explicit SyncState(Uploader upload, SyncLimits limits = {}, const StopSignal* stop = nullptr,
                     WallClock clock = systemWallClock);

  // The run files under the save root still to upload, per account, as discover finds them.
  // Where a record is kept, a file finished within the last hour that has changed since (one
  // look at each such file) is among them again.
  Result<DiscoveryResult> pendingRuns(const std::string& root);

  // Uploads the account's unfinished files, as pendingRuns lists them (the one
  // place that leaves finished files out), batch by batch and notes every
  // outcome; everything is reported through the log, nothing reaches the caller.
  // Where a record is kept, a file changed in the last two seconds waits for a later pass.
  void syncSteamID(const std::string& steamID, const std::string& nickname,
                   const std::vector<std::string>& files);

  // Starts the record of finished runs in `dir` for the endpoint (scheme://host:port/path): read
  // into the book at once (rows naming no run file under `saveRoot` left out), and from now on
  // keeping every batch's verdicts; see RunRecord::start.
  void startRecord(const std::string& dir, const std::string& endpoint,
                   const std::string& saveRoot);

  // Called once a pass is over: the record saves what it kept in the pass; see RunRecord::endPass.
  void endPass();

  // Finished run files (a path once in stays, unless it changes within the hour after)
  // and the "rejected" answers of the others.
  const RunBook& book() const { return book_; }

 private:
  // A file noted finished, as it was sent, and when.
  struct FinishedNote {
    std::string path;
    platform::FileStamp stamp;
    platform::WallTime at{};
  };

  bool stopping() const { return stop_ && stop_->requested(); }
  bool isSettled(const platform::FileStamp& stamp, platform::WallTime now) const;
  // Takes in a batch that came back: notes every verdict in the book, keeps them in the record,
  // and logs the tally.
  void takeReply(const std::string& steamID, const StampedBatch& batch, const UploadReply& reply);
  // Notes one file's answer in the book, and says when a file is given up or its word unknown.
  void note(const FileResult& result);
  // Whether each file is finished, once its batch's verdicts are noted.
  std::vector<bool> finishedFiles(const std::vector<std::string>& files) const;
  // Keeps the batch's verdicts in the record, the files as batching found them before sending.
  void keepInRecord(const std::string& steamID, const StampedBatch& batch, const UploadReply& reply,
                    const std::vector<bool>& finished);
  // Remembers the batch's files that are finished now, for the hour after.
  void rememberFinished(const StampedBatch& batch, const UploadReply& reply,
                        const std::vector<bool>& finished);
  // Reopens the files remembered that have changed since, and forgets those past the hour.
  void reopenChanged();

  Uploader upload_;
  SyncLimits limits_;
  const StopSignal* stop_;
  WallClock clock_;
  RunBook book_{platform::nativePathStyle()};
  std::unique_ptr<RunRecord> record_;  // null without a record, or once keeping in it failed
  bool guardsWrites_ = false;          // a record was asked for: the two rules above apply
  std::deque<FinishedNote> recentlyFinished_;  // in the order noted
  std::vector<StoredRun> keptRows_;            // the last batch's rows for the record, and more
};
