#include "upload.h"

#include <utility>

#include "format.h"
#include "http_client.h"
#include "multipart.h"
#include "trim.h"
#include "upload_response.h"

Result<UploadReply> uploadBatch(const std::string& endpoint, const std::string& steamID,
                                const std::string& nickname, const std::vector<std::string>& files,
                                const ExchangeLimits& limits) {
  Result<HTTPReply> reply = [&]() -> Result<HTTPReply> {
    // The body, and the files it holds open, live only as long as the
    // exchange needs them.
    std::string boundary = newBoundary();
    Result<MultipartBody> body = MultipartBody::open(boundary, steamID, nickname, files);
    if (!body.ok()) return body.error();
    return postForm(endpoint, multipartContentType(boundary), *body, limits);
  }();
  if (!reply.ok()) return reply.error();
  if (reply->status != 200) {
    return errorf("server said %d: %s", reply->status, trimSpace(reply->body));
  }

  UploadResponse response;
  Status decoded = decodeUploadResponse(reply->body, files.size(), &response);
  if (!decoded.ok()) return decoded.error();
  if (response.resultCount != files.size()) {
    return errorf("server returned %d result(s) for %d file(s) uploaded", response.resultCount,
                  files.size());
  }

  UploadReply out;
  out.nickname = std::move(response.nickname);
  out.results.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    out.results.push_back(
        {files[i], std::move(response.results[i].status), std::move(response.results[i].reason)});
  }
  return out;
}
