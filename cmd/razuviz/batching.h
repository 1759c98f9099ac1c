// Cutting one account's pending run files into upload batches.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "error.h"

struct BatchLimits {
  int64_t maxFiles = 400;
  int64_t maxBytes = int64_t{40} * 1024 * 1024;  // unless a single file is larger
};

using Batch = std::vector<std::string>;

// Consecutive batches within the limits, in list order; a file is never split,
// and one larger than the byte limit gets a batch of its own. Fails with
// "stat %s: %w" when a file's size cannot be read.
Result<std::vector<Batch>> batchFiles(const std::vector<std::string>& files,
                                      const BatchLimits& limits = {});
