#include "sync_state.h"

#include "batching.h"
#include "format.h"
#include "log.h"

syncState newSyncState() { return syncState{}; }

void syncState::syncSteamID(const std::string& endpoint, const std::string& steamID,
                            const std::string& nickname, const std::vector<std::string>& files) {
  std::vector<std::string> fresh;
  for (const std::string& path : files) {
    if (!done.count(path)) fresh.push_back(path);
  }
  if (fresh.empty()) return;

  Result<std::vector<Batch>> batches = batchFiles(fresh);
  if (!batches) {
    logf("batching for %s: %v", steamID, batches.error());
    return;
  }

  for (const Batch& batch : *batches) {
    Result<UploadReply> reply = upload(endpoint, steamID, nickname, batch);
    if (!reply) {
      // The batch stays pending with its counts unchanged; the next pass retries it.
      logf("upload for %s: %v", steamID, reply.error());
      continue;
    }
    Tally tally;
    for (const fileResult& result : reply->results) {
      ++tally[result.Status];
      if (result.Status == "stored" || result.Status == "duplicate" ||
          result.Status == "quarantined") {
        done.insert(result.Path);
      } else if (result.Status == "rejected") {
        int count = ++attempts[result.Path];
        if (count >= maxAttempts) {
          done.insert(result.Path);
          logf("giving up on %s after %d attempts: %s", result.Path, count, result.Reason);
        }
      } else {
        logf("unexpected status %q for %s", result.Status, result.Path);
      }
    }
    logf("uploaded as %q: %v", reply->respNickname, tally);
  }
}
