/*
 * Builds the multipart body of one upload and serves it as a byte stream. MultipartBody::open
 * opens the files, has multipartFraming make the text around them, and lays text and files out as
 * one gapless list of segments. seek turns an offset into a segment and a position, and read
 * continues from there, copying framing from memory and file contents from the open files. The
 * sizes taken at opening fix the layout, so checkUnchanged compares each file with them while it
 * is sent.
 */
#include "multipart.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

#include "ascii.h"
#include "format.h"
#include "paths.h"

namespace {

// Two hex digits a byte make 60 characters, within the 70 that MIME allows a boundary.
constexpr size_t kBoundaryBytes = 30;

// The leading CRLF belongs to the delimiter, not to the value or file before it, so contents go
// out without an added line end.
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

Error shortRead(const std::string& path) {
  return errorf("read %s: file ended early while being sent", path);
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
    // High half first: 0xa7 gives "a7".
    out += kLowerHexDigits[b >> 4];
    out += kLowerHexDigits[b & 0xf];
  }
  return out;
}

std::string multipartContentType(std::string_view boundary) {
  return "multipart/form-data; boundary=" + std::string(boundary);
}

// For example, a"b comes out as a\"b.
std::string escapeQuotedName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (char c : name) {
    if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      if (c == '\\' || c == '"') out += '\\';
      out += c;
    }
  }
  return out;
}

std::vector<std::string> multipartFraming(std::string_view boundary, std::string_view steamID,
                                          std::string_view nickname,
                                          const std::vector<std::string>& fileNames) {
  std::vector<std::string> pieces;
  pieces.reserve(fileNames.size() + 1);
  // Nothing precedes the first boundary, so it goes without the leading CRLF that delimiter()
  // would add.
  std::string head = "--" + std::string(boundary) + "\r\n" + textPartHeader("steam_id");
  head += steamID;
  head += delimiter(boundary) + textPartHeader("nickname");
  head += nickname;
  pieces.push_back(std::move(head));
  for (const std::string& name : fileNames) {
    // The part header ends the current piece and the file's contents follow it, so a new piece
    // starts for what comes after them. Without files the one piece holds both the fields and the
    // closing boundary.
    pieces.back() += delimiter(boundary) + filePartHeader("runs", name);
    pieces.emplace_back();
  }
  pieces.back() += "\r\n--" + std::string(boundary) + "--\r\n";
  return pieces;
}

Result<MultipartBody> MultipartBody::open(std::string_view boundary, std::string_view steamID,
                                          std::string_view nickname,
                                          const std::vector<std::string>& files) {
  MultipartBody body;
  std::vector<std::string> names;
  std::vector<int64_t> sizes;
  names.reserve(files.size());
  sizes.reserve(files.size());
  body.files_.reserve(files.size());
  // A batch's files mostly share a folder: opened by name in it, the system
  // resolves one name a file instead of the whole path.
  std::optional<platform::OpenFolder> folder;
  for (const std::string& path : files) {
    std::string name = baseName(platform::nativePathStyle(), path);
    std::string_view parent = splitPath(platform::nativePathStyle(), path).folder;
    // The folder is reopened only when the parent differs from the previous file's: a/x, a/y, b/z
    // opens two folders.
    if (!folder || folder->path() != parent) folder.emplace(std::string(parent));
    Result<platform::InputFile> file = folder->openFile(path);
    if (!file.ok()) return file.error();
    // Taken before the file is moved from on the next line.
    sizes.push_back(file->openedSize());
    body.files_.push_back(std::move(file.value()));
    names.push_back(std::move(name));
  }
  body.framing_ = multipartFraming(boundary, steamID, nickname, names);
  body.segments_.reserve(2 * files.size() + 1);
  // Framing and files alternate, so n files give 2n + 1 segments. Framing of 200 and 70 bytes
  // around a file of 1000 starts at 0, 200 and 1200, with a total of 1270.
  for (size_t i = 0; i < files.size(); ++i) {
    body.addSegment(false, i, static_cast<int64_t>(body.framing_[i].size()));
    body.addSegment(true, i, sizes[i]);
  }
  body.addSegment(false, files.size(), static_cast<int64_t>(body.framing_.back().size()));
  return body;
}

// Each segment starts at the total so far, so calls must come in body order.
void MultipartBody::addSegment(bool isFile, size_t index, int64_t size) {
  segments_.push_back({size_, size, isFile, index});
  size_ += size;
}

void MultipartBody::seek(int64_t offset) {
  position_ = std::clamp<int64_t>(offset, 0, size_);
  // The last segment that starts at or before the position.
  auto after = std::upper_bound(segments_.begin(), segments_.end(), position_,
                                [](int64_t at, const Segment& s) { return at < s.start; });
  // The first segment starts at 0 and the position is not negative, so the subtraction cannot
  // wrap. With starts 0, 200 and 1200, offset 200 selects segment 1; the end, 1270, selects
  // segment 2 with nothing left to read.
  current_ = static_cast<size_t>(after - segments_.begin()) - 1;
}

// Fills the buffer across as many segments as it takes; the result is 0 once all are used up. An
// error discards the count of bytes already copied in this call.
Result<size_t> MultipartBody::read(char* buf, size_t size) {
  size_t done = 0;
  while (done < size && current_ < segments_.size()) {
    const Segment& segment = segments_[current_];
    int64_t offset = position_ - segment.start;
    size_t want = static_cast<size_t>(
        std::min<int64_t>(segment.size - offset, static_cast<int64_t>(size - done)));
    if (segment.isFile) {
      Result<size_t> got = files_[segment.index].readAt(offset, buf + done, want);
      if (!got.ok()) return got.error();
      // A short read mostly has a cause that checkUnchanged can name; the general message is for a
      // file whose state still matches.
      if (*got < want) {
        Status changed = checkUnchanged(segment);
        if (changed.ok()) return shortRead(files_[segment.index].path());
        return changed.error();
      }
    } else {
      std::memcpy(buf + done, framing_[segment.index].data() + offset, want);
    }
    done += want;
    position_ += static_cast<int64_t>(want);
    // Also true at once for an empty file, where want is 0; without this step the loop would not
    // advance.
    if (position_ == segment.start + segment.size) {
      // A file's bytes are all out only if the file still is what was opened.
      if (segment.isFile) {
        // Checked before returning, so a changed file's last bytes are not reported as read and
        // the body stays incomplete.
        if (Status same = checkUnchanged(segment); !same.ok()) return same.error();
      }
      ++current_;
    }
  }
  return done;
}

// Fails when the file no longer has the size announced for it, or no name.
// The size is the file's own as of now: a read past the announced end would
// tell nothing more.
Status MultipartBody::checkUnchanged(const Segment& segment) const {
  // Only for file segments: the index of a framing segment counts into framing_.
  const platform::InputFile& file = files_[segment.index];
  Result<platform::FileState> state = file.state();
  if (!state.ok()) return state.error();
  if (state->removed) return errorf("read %s: removed or replaced while being sent", file.path());
  if (state->size != segment.size) {
    return errorf("read %s: size changed from %d to %d bytes while being sent", file.path(),
                  segment.size, state->size);
  }
  return Status();
}
