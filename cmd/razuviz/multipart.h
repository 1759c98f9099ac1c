// The multipart/form-data request body of one upload (RFC 7578).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// 30 bytes from the system's strong random source as 60 lower-case hex
// digits. A failing random source ends the process: without it no request
// can be made safely, and it does not fail on a working system.
std::string newBoundary();

// "multipart/form-data; boundary=<boundary>".
std::string multipartContentType(std::string_view boundary);

// A field or file name with each backslash and double quote escaped by a
// backslash; nothing else changes.
std::string escapeQuotedName(std::string_view name);

// The whole body: the "steam_id" and "nickname" fields, then one "runs" file
// part per file under its last path element. The buffer is sized once from
// the files' sizes and each file is read straight into it. A file that
// cannot be read fails the whole body with its read error.
Result<std::string> buildMultipartBody(std::string_view boundary, std::string_view steamID,
                                       std::string_view nickname,
                                       const std::vector<std::string>& files);
