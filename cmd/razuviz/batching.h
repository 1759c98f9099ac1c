// Cutting one account's pending run files into upload batches.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "error.h"
#include "platform.h"

struct BatchLimits {
  int64_t maxFiles = 400;
  int64_t maxBytes = int64_t{40} * 1024 * 1024;  // unless a single file is larger
};

using Batch = std::vector<std::string>;

// A batch and its files' stamps, as batching read them, one per file.
struct StampedBatch {
  Batch files;
  std::vector<platform::FileStamp> stamps;
};

// Whether a file goes out in this pass, by its stamp; one left out waits for a later pass.
using StampFilter = std::function<bool(const platform::FileStamp&)>;

// Consecutive batches within the limits, in list order, of the files that `send` keeps (all
// without it); a file is never split, and one larger than the byte limit gets a batch of its
// own. Each file is looked at once, size and time together. Fails with "stat %s: %w" when a
// file's stamp cannot be read.
Result<std::vector<StampedBatch>> batchStampedFiles(const std::vector<std::string>& files,
                                                    const BatchLimits& limits = {},
                                                    const StampFilter& send = {});

// batchStampedFiles' batches without their stamps.
Result<std::vector<Batch>> batchFiles(const std::vector<std::string>& files,
                                      const BatchLimits& limits = {});
