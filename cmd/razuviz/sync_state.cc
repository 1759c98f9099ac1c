#include "sync_state.h"

#include <chrono>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "format.h"
#include "log.h"
#include "output_lines.h"
#include "paths.h"

platform::WallTime systemWallClock() {
  return std::chrono::time_point_cast<platform::WallTime::duration>(
      std::chrono::system_clock::now());
}

SyncState::SyncState(Uploader upload, SyncLimits limits, const StopSignal* stop, WallClock clock)
    : upload_(std::move(upload)), limits_(limits), stop_(stop), clock_(std::move(clock)) {}

Result<DiscoveryResult> SyncState::pendingRuns(const std::string& root) {
  if (guardsWrites_) reopenChanged();
  return discover(root, [this](std::string_view folder) { return book_.finishedIn(folder); });
}

// A time on either side counts: a clock set back must not hold a file back for ever.
bool SyncState::isSettled(const platform::FileStamp& stamp, platform::WallTime now) const {
  Duration since = now - stamp.modified;
  return since >= kSettling || since <= -kSettling;
}

void SyncState::syncSteamID(const std::string& steamID, const std::string& nickname,
                            const std::vector<std::string>& files) {
  if (files.empty() || stopping()) return;
  StampFilter settled;
  if (guardsWrites_) {
    settled = [this, now = clock_()](const platform::FileStamp& stamp) {
      return isSettled(stamp, now);
    };
  }
  Result<std::vector<StampedBatch>> batches = batchStampedFiles(files, limits_.batch, settled);
  if (!batches) {
    logMessage(batchingFailedMessage(steamID, batches.error()));
    return;
  }

  for (const StampedBatch& batch : *batches) {
    if (stopping()) return;  // no batch starts once a stop is asked for
    Result<UploadReply> reply = upload_(steamID, nickname, batch.files);
    if (reply) {
      takeReply(steamID, batch, *reply);
    } else if (stopping()) {
      return;  // abandoned on request: pending as it was, and no failure to report
    } else {
      // The batch stays pending with its counts unchanged; the next pass retries it.
      logMessage(uploadFailedMessage(steamID, reply.error()));
    }
  }
}

void SyncState::takeReply(const std::string& steamID, const StampedBatch& batch,
                          const UploadReply& reply) {
  WordCounts tally;  // results by status word
  for (const FileResult& result : reply.results) {
    ++tally[result.status];
    note(result);
  }
  logMessage(uploadedMessage(reply.nickname, tally));
  if (!record_ && !guardsWrites_) return;
  std::vector<bool> finished = finishedFiles(batch.files);
  if (record_) keepInRecord(steamID, batch, reply, finished);
  if (guardsWrites_) rememberFinished(batch, reply, finished);
}

// The files of a batch come folder by folder: each folder's names are looked up once.
std::vector<bool> SyncState::finishedFiles(const std::vector<std::string>& files) const {
  std::vector<bool> finished(files.size());
  std::optional<std::string_view> folder;
  const NameSet* names = nullptr;
  for (size_t i = 0; i < files.size(); ++i) {
    PathParts parts = splitPath(platform::nativePathStyle(), files[i]);
    if (folder != parts.folder) {
      folder = parts.folder;
      names = book_.finishedIn(parts.folder);
    }
    finished[i] = names && names->contains(parts.name);
  }
  return finished;
}

void SyncState::startRecord(const std::string& dir, const std::string& endpoint,
                            const std::string& saveRoot) {
  guardsWrites_ = true;
  record_ = RunRecord::start(dir, endpoint, {saveRoot, limits_.maxAttempts}, book_,
                             platform::localTime());
}

void SyncState::endPass() {
  if (record_ && !record_->endPass()) record_.reset();
}

// The rows are made in those of the last batch, whose strings keep their room: a batch then
// allocates nothing for its rows.
void SyncState::keepInRecord(const std::string& steamID, const StampedBatch& batch,
                             const UploadReply& reply, const std::vector<bool>& finished) {
  size_t rows = 0;
  auto add = [&](const std::string& path, const platform::FileStamp& stamp, int rejections) {
    if (rows == keptRows_.size()) keptRows_.emplace_back();
    StoredRun& run = keptRows_[rows++];
    run.path.assign(path);
    run.steamID.assign(steamID);
    run.stamp = stamp;
    run.rejections = rejections;
  };
  for (size_t i = 0; i < reply.results.size() && i < batch.files.size(); ++i) {
    const std::string& path = batch.files[i];
    if (reply.results[i].path != path) continue;
    if (finished[i]) {
      add(path, batch.stamps[i], 0);
    } else if (int count = book_.rejections(path); count > 0) {
      add(path, batch.stamps[i], count);
    }  // an unknown word keeps nothing
  }
  if (rows > 0 && !record_->keep(std::span(keptRows_).first(rows))) record_.reset();
}

void SyncState::rememberFinished(const StampedBatch& batch, const UploadReply& reply,
                                 const std::vector<bool>& finished) {
  platform::WallTime now = clock_();
  for (size_t i = 0; i < reply.results.size() && i < batch.files.size(); ++i) {
    const std::string& path = batch.files[i];
    if (reply.results[i].path == path && finished[i]) {
      recentlyFinished_.push_back({path, batch.stamps[i], now});
    }
  }
}

void SyncState::reopenChanged() {
  platform::WallTime now = clock_();
  while (!recentlyFinished_.empty() && now - recentlyFinished_.front().at > kRecheck) {
    recentlyFinished_.pop_front();
  }
  // A file that cannot be looked at now (the game may be putting a new one in its place) is
  // looked at again at the next pass, until its hour is over.
  std::erase_if(recentlyFinished_, [this](const FinishedNote& finished) {
    Result<platform::FileStamp> stamp = platform::fileStamp(finished.path);
    if (!stamp || *stamp == finished.stamp) return false;
    book_.reopen(finished.path);
    return true;
  });
}

void SyncState::note(const FileResult& result) {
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
