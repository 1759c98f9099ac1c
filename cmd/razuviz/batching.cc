/*
 * Cuts a list of files into batches in one pass: a file joins the open batch unless that would
 * pass a limit, in which case it starts the next. The stamp that the filter judges is also the one
 * counted and returned, so a batch's files and stamps match index for index. batchFiles runs the
 * same pass without a filter and drops the stamps.
 */
#include "batching.h"

#include <optional>
#include <string_view>

#include "format.h"
#include "paths.h"

Result<std::vector<StampedBatch>> batchStampedFiles(const std::vector<std::string>& files,
                                                    const BatchLimits& limits,
                                                    const StampFilter& send) {
  std::vector<StampedBatch> batches;
  StampedBatch cur;
  int64_t curBytes = 0;
  // Discovery's lists run folder by folder, so one folder is held open at a time.
  std::optional<platform::OpenFolder> folder;
  for (const auto& path : files) {
    std::string_view parent = splitPath(platform::nativePathStyle(), path).folder;
    if (!folder || folder->path() != parent) folder.emplace(std::string(parent));
    Result<platform::FileStamp> stamp = folder->fileStamp(path);
    if (!stamp) return errorf("stat %s: %w", path, stamp.error());
    // Skipped before the limits are looked at, so a file left out neither counts nor closes a
    // batch.
    if (send && !send(*stamp)) continue;
    // Close only a batch that holds something, so an oversized file still gets one of its own.
    bool full = static_cast<int64_t>(cur.files.size()) >= limits.maxFiles ||
                curBytes + stamp->size > limits.maxBytes;
    // Reaching a limit exactly is allowed: with maxBytes 100, sizes 60, 40 and 10 give {60, 40}
    // and {10}.
    if (!cur.files.empty() && full) {
      batches.push_back(std::move(cur));
      cur = {};
      curBytes = 0;
    }
    cur.files.push_back(path);
    cur.stamps.push_back(*stamp);
    curBytes += stamp->size;
  }
  if (!cur.files.empty()) batches.push_back(std::move(cur));
  return batches;
}

Result<std::vector<Batch>> batchFiles(const std::vector<std::string>& files,
                                      const BatchLimits& limits) {
  Result<std::vector<StampedBatch>> stamped = batchStampedFiles(files, limits);
  if (!stamped) return stamped.error();
  std::vector<Batch> batches;
  batches.reserve(stamped->size());
  for (StampedBatch& batch : *stamped) batches.push_back(std::move(batch.files));
  return batches;
}
