#include "sync_state.h"

#include <utility>

#include "format.h"
#include "log.h"

SyncState::SyncState(Uploader upload, SyncLimits limits)
    : upload_(std::move(upload)), limits_(limits) {}

Result<UploadReply> SyncState::uploadBatchWithDefaults(const std::string& endpoint,
                                                       const std::string& steamID,
                                                       const std::string& nickname,
                                                       const std::vector<std::string>& files) {
  return uploadBatch(endpoint, steamID, nickname, files);
}

void SyncState::syncSteamID(const std::string& endpoint, const std::string& steamID,
                            const std::string& nickname, const std::vector<std::string>& files) {
  std::vector<std::string> fresh;
  for (const std::string& path : files) {
    if (!done.count(path)) fresh.push_back(path);
  }
  if (fresh.empty()) return;

  Result<std::vector<Batch>> batches = batchFiles(fresh, limits_.batch);
  if (!batches) {
    logf("batching for %s: %v", steamID, batches.error());
    return;
  }

  for (const Batch& batch : *batches) {
    Result<UploadReply> reply = upload_(endpoint, steamID, nickname, batch);
    if (!reply) {
      // The batch stays pending with its counts unchanged; the next pass retries it.
      logf("upload for %s: %v", steamID, reply.error());
      continue;
    }
    WordCounts tally;  // results by status word
    for (const FileResult& result : reply->results) {
      ++tally[result.status];
      if (result.status == "stored" || result.status == "duplicate" ||
          result.status == "quarantined") {
        done.insert(result.path);
      } else if (result.status == "rejected") {
        int count = ++attempts[result.path];
        if (count >= limits_.maxAttempts) {
          done.insert(result.path);
          logf("giving up on %s after %d attempts: %s", result.path, count, result.reason);
        }
      } else {
        logf("unexpected status %q for %s", result.status, result.path);
      }
    }
    logf("uploaded as %q: %v", reply->nickname, tally);
  }
}
