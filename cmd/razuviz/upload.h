// Sending one batch to the scoring service and reading its verdicts.
#pragma once

#include <string>
#include <vector>

#include "error.h"
#include "http_client.h"
#include "url.h"

struct FileResult {
  std::string path;
  std::string status;
  std::string reason;
};

struct UploadReply {
  std::string nickname;             // as the service reports it
  std::vector<FileResult> results;  // one per file, in batch order
};

// The upload endpoint, parsed once: its parts, or why it does not parse (the
// failure of every batch, reported as the batch's own).
using Endpoint = Result<ParsedURL>;

// One multipart POST of the batch over the client; the reply's entries are
// matched to the files by position. The files are opened before the endpoint
// is looked at, so a file that cannot be read is the failure named first.
Result<UploadReply> uploadBatch(HTTPClient& client, const Endpoint& endpoint,
                                const std::string& steamID, const std::string& nickname,
                                const std::vector<std::string>& files);
