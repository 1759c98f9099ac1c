// The multipart/form-data request body of one upload (RFC 7578).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "http_client.h"
#include "platform.h"

// 30 bytes from the system's strong random source as 60 lower-case hex
// digits. A failing random source ends the process: without it no request
// can be made safely, and it does not fail on a working system.
std::string newBoundary();

// "multipart/form-data; boundary=<boundary>".
std::string multipartContentType(std::string_view boundary);

// A field or file name for a quoted header parameter: CR and LF become "%0D"
// and "%0A" as HTML forms send them, so that a name cannot add header lines;
// each backslash and double quote gets a backslash before it; nothing else
// changes. At most three bytes come out for each byte in.
std::string escapeQuotedName(std::string_view name);

// The body's bytes other than the files' contents: the "steam_id" and
// "nickname" fields, then one "runs" file part per name. Piece i comes right
// before file i's contents; the last piece closes the body.
std::vector<std::string> multipartFraming(std::string_view boundary, std::string_view steamID,
                                          std::string_view nickname,
                                          const std::vector<std::string>& fileNames);

// The whole body, with each file under its last path element. Only the
// framing is held in memory; the files' contents are read as the exchange
// asks for them, so the body costs the framing plus libcurl's upload buffer
// whatever the files' sizes.
//
// Every file is opened when the body is made, and its size then is the size
// sent: a file that cannot be opened fails the body with its error before
// anything is sent. The files stay open (a batch holds a bounded number) so
// that the bytes sent are those of the file that was opened. A file that fails
// to read, changes size or is removed while the body is on its way fails the
// read with "read <path>: ...", before the body is complete.
class MultipartBody final : public RequestBody {
 public:
  static Result<MultipartBody> open(std::string_view boundary, std::string_view steamID,
                                    std::string_view nickname,
                                    const std::vector<std::string>& files);

  int64_t size() const override { return size_; }
  void seek(int64_t offset) override;
  Result<size_t> read(char* buf, size_t size) override;

 private:
  // A run of the body: framing text, or the contents of one file.
  struct Segment {
    int64_t start;
    int64_t size;
    bool isFile;
    size_t index;  // into files_ or framing_
  };

  MultipartBody() = default;
  void addSegment(bool isFile, size_t index, int64_t size);
  Status checkUnchanged(const Segment& segment) const;

  std::vector<std::string> framing_;
  std::vector<platform::InputFile> files_;
  std::vector<Segment> segments_;
  int64_t size_ = 0;
  int64_t position_ = 0;
  size_t current_ = 0;  // the segment holding position_
};
