// Decoding the scoring service's JSON reply: a validating scan of the whole
// body, then the storing of the values into uploadResponse.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

struct uploadResponseEntry {
  std::string File;
  std::string Status;
  std::string Reason;
};

struct uploadResponse {
  std::string Nickname;
  std::vector<uploadResponseEntry> Results;
};

// Whether the body is exactly one JSON value with only space, TAB, CR and LF
// around it; the error texts are "unexpected end of JSON input" and
// "invalid character 'c' <where>".
Status validateJSON(std::string_view body);

// Validates, then decodes the body over `out` (fields it does not mention keep
// what they held).
Status decodeUploadResponse(std::string_view body, uploadResponse* out);
