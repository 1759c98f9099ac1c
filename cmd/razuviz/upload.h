// Sending one batch to the scoring service and reading its verdicts.
#pragma once

#include <string>
#include <vector>

#include "error.h"

struct fileResult {
  std::string Path;
  std::string Status;
  std::string Reason;
};

struct UploadReply {
  std::string respNickname;
  std::vector<fileResult> results;  // one per file, in batch order
};

// One multipart POST of the batch; the reply's entries are matched to the
// files by position.
Result<UploadReply> uploadBatch(const std::string& endpoint, const std::string& steamID,
                                const std::string& nickname, const std::vector<std::string>& files);
