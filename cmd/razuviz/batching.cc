#include "batching.h"

#include <optional>
#include <string_view>

#include "format.h"
#include "paths.h"
#include "platform.h"

Result<std::vector<Batch>> batchFiles(const std::vector<std::string>& files,
                                      const BatchLimits& limits) {
  std::vector<Batch> batches;
  Batch cur;
  int64_t curBytes = 0;
  // Discovery's lists run folder by folder, so one folder is held open at a time.
  std::optional<platform::OpenFolder> folder;
  for (const auto& path : files) {
    std::string_view parent = splitPath(platform::nativePathStyle(), path).folder;
    if (!folder || folder->path() != parent) folder.emplace(std::string(parent));
    Result<int64_t> size = folder->fileSize(path);
    if (!size) return errorf("stat %s: %w", path, size.error());
    // Close only a batch that holds something, so an oversized file still gets one of its own.
    bool full =
        static_cast<int64_t>(cur.size()) >= limits.maxFiles || curBytes + *size > limits.maxBytes;
    if (!cur.empty() && full) {
      batches.push_back(std::move(cur));
      cur.clear();
      curBytes = 0;
    }
    cur.push_back(path);
    curBytes += *size;
  }
  if (!cur.empty()) batches.push_back(std::move(cur));
  return batches;
}
