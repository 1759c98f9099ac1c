// Decoding the scoring service's JSON reply: a validating scan of the whole
// body, then the storing of the values into UploadResponse.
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
  std::vector<UploadResponseEntry> results;
};

// Checks that the body is one JSON value ("unexpected end of JSON input",
// "invalid character 'c' <where>"), then decodes it over `out`: fields it does
// not mention keep what they held.
Status decodeUploadResponse(std::string_view body, UploadResponse* out);
