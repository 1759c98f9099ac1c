// What the process has learned about run files, and the per-account sync that
// uploads the unfinished ones and books each outcome.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "batching.h"
#include "discovery.h"
#include "platform.h"
#include "run_book.h"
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

  // Uploads the account's unfinished files batch by batch and books every
  // outcome; everything is reported through the log, nothing reaches the caller.
  void syncSteamID(const Endpoint& endpoint, const std::string& steamID,
                   const std::string& nickname, const std::vector<std::string>& files);

  // Finished run files (a path once in stays) and the "rejected" answers of the others.
  const RunBook& book() const { return book_; }

 private:
  // Books one file's answer, and says when a file is given up or its word unknown.
  void record(const FileResult& result);

  Uploader upload_;
  SyncLimits limits_;
  RunBook book_{platform::nativePathStyle()};
};
