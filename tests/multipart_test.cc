// The request body byte for byte, with a fixed boundary: what the exchange
// reads from it piece by piece, against bodies assembled here by hand.
#include "multipart.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform.h"
#include "temp_dir.h"

namespace {

const std::string kBoundary(60, 'b');
const std::string kSteamID = "76561198000000001";
constexpr size_t kBatchLimit = size_t{40} << 20;

// Windows file names can hold neither a double quote, a backslash, CR nor LF.
bool namesMayHoldAnything() { return platform::nativePathStyle() == PathStyle::kPOSIX; }

// Everything the body gives from where it stands, in pieces of the sizes
// given in turn (as libcurl asks for its buffer's free room).
Result<std::string> drain(RequestBody& body, std::vector<size_t> pieces = {65536}) {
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

Result<std::string> wholeBody(const std::string& nickname, const std::vector<std::string>& files) {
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
std::string expectedBody(const std::string& nickname, const std::vector<ExpectedFile>& files) {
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
testing::AssertionResult sameBytes(const std::string& got, const std::string& want) {
  if (got == want) return testing::AssertionSuccess();
  auto diff = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
  size_t at = static_cast<size_t>(diff.first - got.begin());
  return testing::AssertionFailure()
         << "got " << got.size() << " bytes, want " << want.size() << "; first difference at " << at
         << ": got " << testing::PrintToString(got.substr(at, 40)) << ", want "
         << testing::PrintToString(want.substr(at, 40));
}

bool runsUnderWine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(MultipartTest, BodyIsExactlyTheFramedParts) {
  TempDir tmp;
  std::string first = tmp.file("a/one.run");
  std::string second = tmp.file("b/two.run");
  writeBytes(first, "first\r\ncontent");
  writeBytes(second, std::string("\0\xff\n", 3));
  Result<std::string> body = wholeBody("Zoë", {first, second});
  ASSERT_TRUE(body.ok()) << body.error().message();
  EXPECT_EQ(*body, expectedBody("Zoë", {{"one.run", "first\r\ncontent"},
                                        {"two.run", std::string("\0\xff\n", 3)}}));
}

TEST(MultipartTest, StreamedBodyMatchesTheAssembledOne) {
  struct File {
    std::string name;
    std::string quotedName;
    std::string content;  // written as is, unless sparseSize is set
    size_t sparseSize = 0;
  };
  struct Case {
    std::string label;
    std::string nickname;
    std::vector<File> files;
    bool needsPOSIXNames = false;
  };
  std::string mixed;
  for (int i = 0; i < 200'000; ++i) mixed += static_cast<char>(i * 7 % 251);
  const std::vector<Case> cases = {
      {"empty files only", "", {{"a.run", "a.run", ""}, {"b.run", "b.run", ""}}},
      {"empty between full",
       "nick",
       {{"a.run", "a.run", mixed}, {"e.run", "e.run", ""}, {"c.run", "c.run", "x"}}},
      {"a file the size of the batch limit",
       "ünï",
       {{"big.run", "big.run", "", kBatchLimit}, {"empty.run", "empty.run", ""}}},
      {"names that need quoting",
       "n\"ick",
       {{"say \"hi\".run", "say \\\"hi\\\".run", "1"},
        {"back\\slash.run", "back\\\\slash.run", mixed},
        {"two\r\nlines.run", "two%0D%0Alines.run", ""},
        {"%0A.run", "%0A.run", "2"}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.needsPOSIXNames && !namesMayHoldAnything()) continue;
    TempDir tmp;
    std::vector<std::string> paths;
    std::vector<ExpectedFile> expected;
    int folder = 0;
    for (const File& f : c.files) {
      std::string path = tmp.file(std::to_string(folder++) + "/" + f.name, f.sparseSize);
      if (f.sparseSize == 0) writeBytes(path, f.content);
      paths.push_back(path);
      expected.push_back(
          {f.quotedName, f.sparseSize ? std::string(f.sparseSize, '\0') : f.content});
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
}

TEST(MultipartTest, EmptyNicknameStillHasItsPart) {
  TempDir tmp;
  std::string path = tmp.file("x.run", 0);
  Result<std::string> body = wholeBody("", {path});
  ASSERT_TRUE(body.ok());
  EXPECT_NE(body->find("name=\"nickname\"\r\n\r\n\r\n--" + kBoundary + "\r\n"), std::string::npos);
}

TEST(MultipartTest, LengthFollowsTheFormula) {
  TempDir tmp;
  struct File {
    std::string name;
    size_t size;
    size_t escapedLength;
  };
  struct Case {
    std::string nickname;
    std::vector<File> files;
  };
  std::vector<Case> cases = {
      {"", {{"0123456.run", 1000, 11}}},
      {"nick", {{"a.run", 0, 5}, {"a.run", 7, 5}}},
  };
  if (namesMayHoldAnything()) {
    cases.push_back({"ünï",
                     {{"q\"uote.run", 3, 11},
                      {"back\\slash.run", 5, 15},
                      {"new\nline.run", 4, 14},
                      {"plain.run", 65536, 9}}});
  }
  int folder = 0;
  for (const Case& c : cases) {
    std::vector<std::string> paths;
    size_t expected = 317 + c.nickname.size();
    for (const File& f : c.files) {
      // Each file in its own folder, so that equal names can coexist.
      paths.push_back(tmp.file(std::to_string(folder++) + "/" + f.name, f.size));
      expected += 166 + f.escapedLength + f.size;
    }
    Result<MultipartBody> body = MultipartBody::open(kBoundary, kSteamID, c.nickname, paths);
    ASSERT_TRUE(body.ok()) << body.error().message();
    EXPECT_EQ(body->size(), static_cast<int64_t>(expected)) << "nickname " << c.nickname;
    Result<std::string> bytes = drain(*body);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes->size(), expected);
  }
}

TEST(MultipartTest, OneTenCharacterFileOfThousandBytesMakes1493Bytes) {
  TempDir tmp;
  Result<std::string> body = wholeBody("", {tmp.file("abcdef.run", 1000)});
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body->size(), 1493u);
}

TEST(MultipartTest, NamesEscapeQuoteBackslashAndLineBreaks) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"plain.run", "plain.run"},
      {"a\"b\\c", "a\\\"b\\\\c"},
      {"ü;'%20", "ü;'%20"},
      {"a\rb\nc\r\n", "a%0Db%0Ac%0D%0A"},
      {"\\\r\"\n", "\\\\%0D\\\"%0A"},
      {std::string("nul\0tab\t", 8), std::string("nul\0tab\t", 8)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapeQuotedName(c.in), c.out) << testing::PrintToString(c.in);
  }
}

TEST(MultipartTest, FileThatCannotBeOpenedFailsBeforeAnythingIsRead) {
  TempDir tmp;
  std::string missing = (tmp.path() / "gone.run").string();
  std::string folder = tmp.dir("folder.run");
  for (const std::string& bad : {missing, folder}) {
    Result<MultipartBody> body =
        MultipartBody::open(kBoundary, kSteamID, "", {tmp.file("ok.run", 3), bad});
    ASSERT_FALSE(body.ok()) << bad;
    // The same error a plain read of the file gives.
    std::string sink;
    Status direct = platform::appendFile(bad, sink);
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(body.error().message(), direct.error().message());
  }
}

// The file changes after the body was made and before its last byte is out:
// the read fails with the file's path and the body never completes.
TEST(MultipartTest, FileChangedWhileBeingSentFailsTheRead) {
  enum class Change { kTruncate, kGrow, kRename, kReplace, kRemove };
  struct Case {
    const char* label;
    Change change;
    const char* message;
  };
  const char* kGone = "removed or replaced while being sent";
  const Case cases[] = {
      {"truncated", Change::kTruncate, "size changed from 200000 to 1000 bytes while being sent"},
      {"grown", Change::kGrow, "size changed from 200000 to 300000 bytes while being sent"},
      {"renamed away", Change::kRename, kGone},
      {"replaced by another file", Change::kReplace, kGone},
      {"removed", Change::kRemove, kGone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Wine deletes a file still open elsewhere only when the last handle
    // closes, and reports no pending delete meanwhile; Windows itself hides
    // the name at once. The end-to-end suite removes the file from Linux.
    if (c.change == Change::kRemove && runsUnderWine()) continue;
    // Windows refuses to rename a file over one that is open, unless asked
    // for POSIX semantics.
    if (c.change == Change::kReplace && platform::nativePathStyle() == PathStyle::kWindows)
      continue;
    TempDir tmp;
    std::string first = tmp.file("first.run", 10);
    std::string changing = tmp.file("changing.run", 200'000);
    Result<MultipartBody> body = MultipartBody::open(kBoundary, kSteamID, "", {first, changing});
    ASSERT_TRUE(body.ok()) << body.error().message();
    char buf[1000];
    ASSERT_TRUE(body->read(buf, sizeof buf).ok());
    switch (c.change) {
      case Change::kTruncate:
        std::filesystem::resize_file(changing, 1000);
        break;
      case Change::kGrow:
        std::filesystem::resize_file(changing, 300'000);
        break;
      case Change::kRename:
        std::filesystem::rename(changing, changing + ".old");
        break;
      case Change::kReplace: {
        std::string fresh = tmp.file("fresh.run", 200'000);
        std::filesystem::rename(fresh, changing);
        break;
      }
      case Change::kRemove:
        std::filesystem::remove(changing);
        break;
    }
    Result<std::string> rest = drain(*body);
    // On POSIX systems a file renamed away still holds all its bytes, which go
    // out whole; under its new name it is a new run file for the next pass.
    if (c.change == Change::kRename && platform::nativePathStyle() == PathStyle::kPOSIX) {
      ASSERT_TRUE(rest.ok()) << rest.error().message();
      continue;
    }
    ASSERT_FALSE(rest.ok());
    EXPECT_EQ(rest.error().message(), "read " + changing + ": " + c.message);
  }
}

TEST(MultipartTest, BoundaryIsSixtyLowerHexDigitsAndNewEachTime) {
  std::string first = newBoundary();
  std::string second = newBoundary();
  for (const std::string& b : {first, second}) {
    EXPECT_EQ(b.size(), 60u);
    EXPECT_EQ(b.find_first_not_of("0123456789abcdef"), std::string::npos) << b;
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(multipartContentType(first), "multipart/form-data; boundary=" + first);
}

}  // namespace

// Whether the read that reaches a file's end stops there or goes on into the
// framing, a file that grew is caught and one that did not passes.
TEST(MultipartTest, GrowthIsCaughtWhereverTheReadEnds) {
  TempDir tmp;
  std::string changing = tmp.file("changing.run", 5000);
  for (bool grown : {false, true}) {
    for (bool room : {true, false}) {
      SCOPED_TRACE(std::string(grown ? "grown" : "unchanged") + (room ? ", room" : ", no room"));
      std::filesystem::resize_file(changing, 5000);
      Result<MultipartBody> body = MultipartBody::open(kBoundary, kSteamID, "", {changing});
      ASSERT_TRUE(body.ok()) << body.error().message();
      if (grown) std::filesystem::resize_file(changing, 6000);
      size_t closing = multipartFraming(kBoundary, kSteamID, "", {"changing.run"}).back().size();
      size_t fileEnd = static_cast<size_t>(body->size()) - closing;
      Result<std::string> bytes = drain(*body, {room ? fileEnd + 1 : fileEnd});
      if (!grown) {
        ASSERT_TRUE(bytes.ok()) << bytes.error().message();
        EXPECT_EQ(static_cast<int64_t>(bytes->size()), body->size());
        continue;
      }
      ASSERT_FALSE(bytes.ok());
      EXPECT_EQ(bytes.error().message(),
                "read " + changing + ": size changed from 5000 to 6000 bytes while being sent");
    }
  }
}
