// What the process has learned about run files, and the per-account sync that
// uploads the unfinished ones and books each outcome.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batching.h"
#include "discovery.h"
#include "platform.h"
#include "run_book.h"
#include "run_record.h"
#include "upload.h"

// Sends one batch; uploadBatch over the program's client, a scripted service in tests.
using Uploader = std::function<Result<UploadReply>(
    const Endpoint& endpoint, const std::string& steamID, const std::string& nickname,
    const std::vector<std::string>& files)>;

struct SyncLimits {
  int maxAttempts = 3;  // "rejected" answers after which a file is given up
  BatchLimits batch;
};

class SyncState {
 public:
  explicit SyncState(Uploader upload, SyncLimits limits = {});

  // The run files under the save root still to upload, per account, as discover finds them.
  Result<DiscoveryResult> pendingRuns(const std::string& root) const;

  // Uploads the account's unfinished files, as pendingRuns lists them (the one
  // place that leaves finished files out), batch by batch and books every
  // outcome; everything is reported through the log, nothing reaches the caller.
  void syncSteamID(const Endpoint& endpoint, const std::string& steamID,
                   const std::string& nickname, const std::vector<std::string>& files);

  // Keeps the record of finished runs in `dir` for the endpoint (scheme://host:port/path) from
  // now on: read into the book at once (rows naming no run file under `saveRoot` left out),
  // written after every batch; see RunRecord::start.
  void keepRecord(const std::string& dir, const std::string& endpoint, const std::string& saveRoot);

  // Called once a pass is over: the record saves what the pass booked; see RunRecord::endPass.
  void endPass();

  // Finished run files (a path once in stays) and the "rejected" answers of the others.
  const RunBook& book() const { return book_; }

 private:
  // Books one file's answer, and says when a file is given up or its word unknown.
  void record(const FileResult& result);
  // Writes the batch's verdicts to the record, the files as `stamps` found them before sending.
  void bookRecord(const std::string& steamID, const Batch& batch, const UploadReply& reply,
                  const std::vector<std::optional<platform::FileStamp>>& stamps);

  Uploader upload_;
  SyncLimits limits_;
  RunBook book_{platform::nativePathStyle()};
  std::unique_ptr<RunRecord> record_;  // null without a record, or once writing it failed
};
