#include "upload.h"

#include <utility>

#include "format.h"
#include "http_client.h"
#include "multipart.h"
#include "trim.h"
#include "upload_response.h"

namespace {

// The verdicts of a 200 reply, one per file in batch order.
Result<UploadReply> readVerdicts(const std::string& body, const std::vector<std::string>& files) {
  Result<UploadResponse> response = decodeUploadResponse(body, files.size());
  if (!response.ok()) return response.error();
  if (response->resultCount != files.size()) {
    return errorf("server returned %d result(s) for %d file(s) uploaded", response->resultCount,
                  files.size());
  }
  UploadReply out;
  out.nickname = std::move(response->nickname);
  out.results.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    UploadResponseEntry& entry = response->results[i];
    out.results.push_back({files[i], std::move(entry.status), std::move(entry.reason)});
  }
  return out;
}

}  // namespace

Result<UploadReply> uploadBatch(HTTPClient& client, const Endpoint& endpoint,
                                const std::string& steamID, const std::string& nickname,
                                const std::vector<std::string>& files) {
  Result<HTTPReply> reply = [&]() -> Result<HTTPReply> {
    // The body, and the files it holds open, live only as long as the
    // exchange needs them.
    std::string boundary = newBoundary();
    Result<MultipartBody> body = MultipartBody::open(boundary, steamID, nickname, files);
    if (!body.ok()) return body.error();
    if (!endpoint.ok()) return endpoint.error();
    return client.postForm(*endpoint, multipartContentType(boundary), *body);
  }();
  if (!reply.ok()) return reply.error();
  if (reply->status != 200) {
    return errorf("server said %d: %s", reply->status, trimSpace(reply->body));
  }
  return readVerdicts(reply->body, files);
}
