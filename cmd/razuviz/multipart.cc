#include "multipart.h"

#include <cstdint>
#include <cstdlib>

#include "ascii.h"
#include "format.h"
#include "paths.h"
#include "platform.h"

namespace {

constexpr size_t kBoundaryBytes = 30;

std::string delimiter(std::string_view boundary) {
  return "\r\n--" + std::string(boundary) + "\r\n";
}

std::string textPartHeader(std::string_view field) {
  return "Content-Disposition: form-data; name=\"" + escapeQuotedName(field) + "\"\r\n\r\n";
}

std::string filePartHeader(std::string_view field, std::string_view fileName) {
  return "Content-Disposition: form-data; name=\"" + escapeQuotedName(field) + "\"; filename=\"" +
         escapeQuotedName(fileName) + "\"\r\nContent-Type: application/octet-stream\r\n\r\n";
}

}  // namespace

std::string newBoundary() {
  uint8_t bytes[kBoundaryBytes];
  Status status = platform::randomBytes(bytes, sizeof bytes);
  if (!status.ok()) {
    platform::writeStderr(format("razuviz: no random boundary: %v\n", status.error()));
    std::abort();
  }
  std::string out;
  out.reserve(2 * kBoundaryBytes);
  for (uint8_t b : bytes) {
    out += kLowerHexDigits[b >> 4];
    out += kLowerHexDigits[b & 0xf];
  }
  return out;
}

std::string multipartContentType(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

std::string escapeQuotedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

Result<std::string> buildMultipartBody(std::string_view boundary, std::string_view steamID,
                                       std::string_view nickname,
                                       const std::vector<std::string>& files) {
  std::string head = "--" + std::string(boundary) + "\r\n" + textPartHeader("steam_id");
  head += steamID;
  head += delimiter(boundary) + textPartHeader("nickname");
  head += nickname;
  std::string tail = "\r\n--" + std::string(boundary) + "--\r\n";

  std::vector<std::string> partHeads;
  partHeads.reserve(files.size());
  size_t total = head.size() + tail.size();
  for (const std::string& path : files) {
    partHeads.push_back(delimiter(boundary) +
                        filePartHeader("runs", baseName(platform::nativePathStyle(), path)));
    total += partHeads.back().size();
    // Only a hint for the reservation; the read below reports the failure.
    Result<int64_t> size = platform::fileSize(path);
    if (size.ok() && *size > 0) total += static_cast<size_t>(*size);
  }

  std::string body;
  body.reserve(total);
  body += head;
  for (size_t i = 0; i < files.size(); ++i) {
    body += partHeads[i];
    Status read = platform::appendFile(files[i], body);
    if (!read.ok()) return read.error();
  }
  body += tail;
  return body;
}
