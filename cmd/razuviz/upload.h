// Sending one batch to the scoring service and reading its verdicts.
#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "http_client.h"

struct FileResult {
  std::string path;
  std::string status;
  std::string reason;
};

struct UploadReply {
  std::string nickname;             // as the service reports it
  std::vector<FileResult> results;  // one per file, in batch order
};

// One multipart POST of the batch; the reply's entries are matched to the
// files by position.
Result<UploadReply> uploadBatch(const std::string& endpoint, const std::string& steamID,
                                const std::string& nickname, const std::vector<std::string>& files,
                                const ExchangeLimits& limits = {});
