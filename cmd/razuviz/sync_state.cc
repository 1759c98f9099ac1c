#include "sync_state.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "format.h"
#include "log.h"

SyncState::SyncState(Uploader upload, SyncLimits limits)
    : upload_(std::move(upload)), limits_(limits) {}

Result<DiscoveryResult> SyncState::pendingRuns(const std::string& root) const {
  return discover(root, [this](std::string_view folder) { return book_.finishedIn(folder); });
}

void SyncState::syncSteamID(const Endpoint& endpoint, const std::string& steamID,
                            const std::string& nickname, const std::vector<std::string>& files) {
  // pendingRuns leaves finished files out already, so the list is copied only when it holds some.
  const std::vector<std::string>* pending = &files;
  std::vector<std::string> fresh;
  auto isFinished = [this](const std::string& path) { return book_.isFinished(path); };
  if (std::ranges::any_of(files, isFinished)) {
    std::ranges::remove_copy_if(files, std::back_inserter(fresh), isFinished);
    pending = &fresh;
  }
  if (pending->empty()) return;

  Result<std::vector<Batch>> batches = batchFiles(*pending, limits_.batch);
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
      record(result);
    }
    logf("uploaded as %q: %v", reply->nickname, tally);
  }
}

void SyncState::record(const FileResult& result) {
  if (result.status == "stored" || result.status == "duplicate" || result.status == "quarantined") {
    book_.finish(result.path);
  } else if (result.status == "rejected") {
    book_.reject(result.path);
    if (int count = book_.rejections(result.path); count >= limits_.maxAttempts) {
      book_.finish(result.path);
      logf("giving up on %s after %d attempts: %s", result.path, count, result.reason);
    }
  } else {
    logf("unexpected status %q for %s", result.status, result.path);
  }
}
