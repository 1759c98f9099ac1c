// What the multipart tests share: the body read out in pieces, the body as the
// form says it must look, and a file changed while its body is being read.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "multipart.h"
#include "temp_dir.h"

namespace multipart_test {

inline const std::string kBoundary(60, 'b');
inline const std::string kSteamID = "76561198000000001";
inline constexpr size_t kBatchLimit = size_t{40} << 20;

// Everything the body gives from where it stands, in pieces of the sizes
// given in turn (as libcurl asks for its buffer's free room).
inline Result<std::string> drain(RequestBody& body, std::vector<size_t> pieces = {65536}) {
  std::string out;
  std::vector<char> buf(*std::max_element(pieces.begin(), pieces.end()));
  for (size_t turn = 0;; ++turn) {
    size_t want = pieces[turn % pieces.size()];
    Result<size_t> n = body.read(buf.data(), want);
    if (!n.ok()) return n.error();
    out.append(buf.data(), *n);
    if (*n < want) return out;
  }
}

inline Result<std::string> wholeBody(const std::string& nickname,
                                     const std::vector<std::string>& files) {
  Result<MultipartBody> body = MultipartBody::open(kBoundary, kSteamID, nickname, files);
  if (!body.ok()) return body.error();
  Result<std::string> bytes = drain(*body);
  if (bytes.ok() && static_cast<int64_t>(bytes->size()) != body->size()) {
    return Error("size() " + std::to_string(body->size()) + " but " +
                 std::to_string(bytes->size()) + " bytes read");
  }
  return bytes;
}

// The body as the form says it must look, written out in full.
struct ExpectedFile {
  std::string quotedName;  // as it must appear between the quotes
  std::string content;
};
inline std::string expectedBody(const std::string& nickname,
                                const std::vector<ExpectedFile>& files) {
  std::string d = "--" + kBoundary;
  std::string out = d + "\r\nContent-Disposition: form-data; name=\"steam_id\"\r\n\r\n" + kSteamID +
                    "\r\n" + d + "\r\nContent-Disposition: form-data; name=\"nickname\"\r\n\r\n" +
                    nickname;
  for (const ExpectedFile& f : files) {
    out += "\r\n" + d + "\r\nContent-Disposition: form-data; name=\"runs\"; filename=\"" +
           f.quotedName + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + f.content;
  }
  return out + "\r\n" + d + "--\r\n";
}

// Large bodies compare without printing megabytes.
inline testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  size_t at = static_cast<size_t>(diff.first - got.begin());
  return testing::AssertionFailure()
         << "got " << got.size() << " bytes, want " << want.size() << "; first difference at " << at
         << ": got " << testing::PrintToString(got.substr(at, 40)) << ", want "
         << testing::PrintToString(want.substr(at, 40));
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A body of files written as given, to be read out in pieces.
struct StreamedFile {
  std::string name;
  std::string quotedName;
  std::string content;  // written as is, unless sparseSize is set
  size_t sparseSize = 0;
};
struct StreamedCase {
  std::string label;
  std::string nickname;
  std::vector<StreamedFile> files;
};

// The body of the case's files read in odd pieces, then again from its start
// and from its middle, is the body assembled by hand.
inline void expectStreamedBody(const StreamedCase& c) {
  SCOPED_TRACE(c.label);
  TempDir tmp;
  std::vector<std::string> paths;
  std::vector<ExpectedFile> expected;
  int folder = 0;
  for (const StreamedFile& f : c.files) {
    std::string path = tmp.file(std::to_string(folder++) + "/" + f.name, f.sparseSize);
    if (f.sparseSize == 0) writeBytes(path, f.content);
    paths.push_back(path);
    expected.push_back({f.quotedName, f.sparseSize ? std::string(f.sparseSize, '\0') : f.content});
  }
  std::string want = expectedBody(c.nickname, expected);

  Result<MultipartBody> body = MultipartBody::open(kBoundary, kSteamID, c.nickname, paths);
  ASSERT_TRUE(body.ok()) << body.error().message();
  EXPECT_EQ(body->size(), static_cast<int64_t>(want.size()));
  // Odd piece sizes put piece ends inside framing, inside files and on their edges.
  Result<std::string> got = drain(*body, {65536, 1, 4093, 300'001});
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(sameBytes(*got, want));

  // A redirect or a resend starts again and gets the same bytes.
  body->seek(0);
  got = drain(*body);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(sameBytes(*got, want));
  // From any position, too.
  int64_t middle = body->size() / 2;
  body->seek(middle);
  got = drain(*body);
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_TRUE(sameBytes(*got, want.substr(static_cast<size_t>(middle))));
}

// Files of a given size whose names take `escapedLength` bytes in the body.
struct SizedFile {
  std::string name;
  size_t size;
  size_t escapedLength;
};
struct LengthCase {
  std::string nickname;
  std::vector<SizedFile> files;
};

// The body's size, announced and read, is 317 bytes and the nickname, plus 166
// bytes, the escaped name and the content for each file.
inline void expectLengthByFormula(const LengthCase& c) {
  SCOPED_TRACE("nickname " + c.nickname);
  TempDir tmp;
  std::vector<std::string> paths;
  size_t expected = 317 + c.nickname.size();
  int folder = 0;
  for (const SizedFile& f : c.files) {
    // Each file in its own folder, so that equal names can coexist.
    paths.push_back(tmp.file(std::to_string(folder++) + "/" + f.name, f.size));
    expected += 166 + f.escapedLength + f.size;
  }
  Result<MultipartBody> body = MultipartBody::open(kBoundary, kSteamID, c.nickname, paths);
  ASSERT_TRUE(body.ok()) << body.error().message();
  EXPECT_EQ(body->size(), static_cast<int64_t>(expected));
  Result<std::string> bytes = drain(*body);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->size(), expected);
}

// Changes the file at `path`, of 200000 bytes, in the folder `tmp`.
using FileChange = std::function<void(const TempDir& tmp, const std::string& path)>;

struct ChangedRead {
  std::string path;          // the changed file's
  Result<std::string> rest;  // what reading the rest of the body gave
};

// A body of two files whose second is changed once the first 1000 bytes are
// read: what reading on gives. A failure to set it up comes back as `rest`.
inline ChangedRead readAcrossChange(const FileChange& change) {
  TempDir tmp;
  std::string first = tmp.file("first.run", 10);
  std::string changing = tmp.file("changing.run", 200'000);
  Result<MultipartBody> body = MultipartBody::open(kBoundary, kSteamID, "", {first, changing});
  if (!body.ok()) return {changing, body.error()};
  char buf[1000];
  if (Result<size_t> n = body->read(buf, sizeof buf); !n.ok()) return {changing, n.error()};
  change(tmp, changing);
  return {changing, drain(*body)};
}

}  // namespace multipart_test
