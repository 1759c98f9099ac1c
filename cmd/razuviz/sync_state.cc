#include "sync_state.h"

#include <utility>

#include "format.h"
#include "log.h"
#include "output_lines.h"

namespace {

// The files as they are before the batch goes out; a file that cannot be looked at is not
// recorded.
std::vector<std::optional<platform::FileStamp>> stampsOf(const Batch& batch) {
  std::vector<std::optional<platform::FileStamp>> stamps;
  stamps.reserve(batch.size());
  std::optional<platform::OpenFolder> folder;  // asked by name: a batch's files share folders
  for (const std::string& path : batch) {
    std::string_view in = splitPath(platform::nativePathStyle(), path).folder;
    if (!folder || folder->path() != in) folder.emplace(std::string(in));
    Result<platform::FileStamp> stamp = folder->fileStamp(path);
    stamps.push_back(stamp ? std::optional(*stamp) : std::nullopt);
  }
  return stamps;
}

}  // namespace

SyncState::SyncState(Uploader upload, SyncLimits limits)
    : upload_(std::move(upload)), limits_(limits) {}

Result<DiscoveryResult> SyncState::pendingRuns(const std::string& root) const {
  return discover(root, [this](std::string_view folder) { return book_.finishedIn(folder); });
}

void SyncState::syncSteamID(const Endpoint& endpoint, const std::string& steamID,
                            const std::string& nickname, const std::vector<std::string>& files) {
  if (files.empty()) return;
  Result<std::vector<Batch>> batches = batchFiles(files, limits_.batch);
  if (!batches) {
    logMessage(batchingFailedMessage(steamID, batches.error()));
    return;
  }

  for (const Batch& batch : *batches) {
    std::vector<std::optional<platform::FileStamp>> stamps;
    if (record_) stamps = stampsOf(batch);
    Result<UploadReply> reply = upload_(endpoint, steamID, nickname, batch);
    if (!reply) {
      // The batch stays pending with its counts unchanged; the next pass retries it.
      logMessage(uploadFailedMessage(steamID, reply.error()));
      continue;
    }
    WordCounts tally;  // results by status word
    for (const FileResult& result : reply->results) {
      ++tally[result.status];
      record(result);
    }
    logMessage(uploadedMessage(reply->nickname, tally));
    if (record_) bookRecord(steamID, batch, *reply, stamps);
  }
}

void SyncState::keepRecord(const std::string& dir, const std::string& endpoint,
                           const std::string& saveRoot) {
  record_ = RunRecord::start(dir, endpoint, {saveRoot, limits_.maxAttempts}, book_,
                             platform::localTime());
}

void SyncState::endPass() {
  if (record_ && !record_->endPass()) record_.reset();
}

void SyncState::bookRecord(const std::string& steamID, const Batch& batch, const UploadReply& reply,
                           const std::vector<std::optional<platform::FileStamp>>& stamps) {
  std::vector<StoredRun> runs;
  for (size_t i = 0; i < reply.results.size() && i < batch.size(); ++i) {
    const std::string& path = batch[i];
    if (!stamps[i] || reply.results[i].path != path) continue;
    if (book_.isFinished(path)) {
      runs.push_back({path, steamID, *stamps[i], 0});
    } else if (int count = book_.rejections(path); count > 0) {
      runs.push_back({path, steamID, *stamps[i], count});
    }  // an unknown word books nothing
  }
  if (!runs.empty() && !record_->book(runs)) record_.reset();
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
