#include "upload.h"

#include <utility>

#include "format.h"
#include "http_client.h"
#include "multipart.h"
#include "reply_decode.h"
#include "trim.h"

Result<UploadReply> uploadBatch(const std::string& endpoint, const std::string& steamID,
                                const std::string& nickname,
                                const std::vector<std::string>& files) {
  Result<HttpReply> reply = [&]() -> Result<HttpReply> {
    // The body lives only as long as the exchange needs it.
    std::string boundary = newBoundary();
    Result<std::string> body = buildMultipartBody(boundary, steamID, nickname, files);
    if (!body.ok()) return body.error();
    return postForm(endpoint, multipartContentType(boundary), *body);
  }();
  if (!reply.ok()) return reply.error();
  if (reply->status != 200) {
    return errorf("server said %d: %s", reply->status, trimSpace(reply->body));
  }

  uploadResponse response;
  Status decoded = decodeUploadResponse(reply->body, &response);
  if (!decoded.ok()) return decoded.error();
  if (response.Results.size() != files.size()) {
    return errorf("server returned %d result(s) for %d file(s) uploaded", response.Results.size(),
                  files.size());
  }

  UploadReply out;
  out.respNickname = std::move(response.Nickname);
  out.results.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    out.results.push_back(
        {files[i], std::move(response.Results[i].Status), std::move(response.Results[i].Reason)});
  }
  return out;
}
