// Decoding the scoring service's JSON reply: a validating scan of the whole
// body, then the reading of the values into an UploadResponse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

struct UploadResponseEntry {
  std::string file;
  std::string status;
  std::string reason;
};

struct UploadResponse {
  std::string nickname;
  // At most the decoder's maxEntries; resultCount is the length of the array
  // the reply sent, however long.
  std::vector<UploadResponseEntry> results;
  size_t resultCount = 0;
};

// Checks that the body is one JSON value ("unexpected end of JSON input",
// "invalid character 'c' <where>"), then decodes it. A null keeps what a field
// held, a repeated key decodes over the earlier value, and a value of the
// wrong kind fails the whole reply with the first such value's error. Past
// maxEntries, results are only checked and counted, so that the memory a
// reply takes follows the batch that was sent and not the size of the reply.
Result<UploadResponse> decodeUploadResponse(std::string_view body, size_t maxEntries);
