// The request body byte for byte, with a fixed boundary: what the exchange
// reads from it piece by piece, against bodies assembled here by hand. The
// cases that only one kind of system can set up (file names Windows refuses,
// what renaming or removing an open file does) are in multipart_posix_test.cc
// and multipart_win32_test.cc.
#include "multipart.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "multipart_fixture.h"
#include "platform.h"
#include "support/files.h"
#include "temp_dir.h"

namespace {

using namespace multipart_test;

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
  std::string mixed;
  for (int i = 0; i < 200'000; ++i) mixed += static_cast<char>(i * 7 % 251);
  const StreamedCase cases[] = {
      {"empty files only", "", {{"a.run", "a.run", ""}, {"b.run", "b.run", ""}}},
      {"empty between full",
       "nick",
       {{"a.run", "a.run", mixed}, {"e.run", "e.run", ""}, {"c.run", "c.run", "x"}}},
      {"a file the size of the batch limit",
       "ünï",
       {{"big.run", "big.run", "", kBatchLimit}, {"empty.run", "empty.run", ""}}},
  };
  for (const StreamedCase& c : cases) expectStreamedBody(c);
}

TEST(MultipartTest, EmptyNicknameStillHasItsPart) {
  TempDir tmp;
  std::string path = tmp.file("x.run", 0);
  Result<std::string> body = wholeBody("", {path});
  ASSERT_TRUE(body.ok());
  EXPECT_NE(body->find("name=\"nickname\"\r\n\r\n\r\n--" + kBoundary + "\r\n"), std::string::npos);
}

TEST(MultipartTest, LengthFollowsTheFormula) {
  const LengthCase cases[] = {
      {"", {{"0123456.run", 1000, 11}}},
      {"nick", {{"a.run", 0, 5}, {"a.run", 7, 5}}},
  };
  for (const LengthCase& c : cases) expectLengthByFormula(c);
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
    Status direct = appendFile(bad, sink);
    ASSERT_FALSE(direct.ok());
    EXPECT_EQ(body.error().message(), direct.error().message());
  }
}

// The file changes size after the body was made and before its last byte is
// out: the read fails with the file's path and the body never completes.
TEST(MultipartTest, FileChangedWhileBeingSentFailsTheRead) {
  struct Case {
    const char* label;
    FileChange change;
    const char* message;
  };
  const Case cases[] = {
      {"truncated",
       [](const TempDir&, const std::string& path) { std::filesystem::resize_file(path, 1000); },
       "size changed from 200000 to 1000 bytes while being sent"},
      {"grown",
       [](const TempDir&, const std::string& path) { std::filesystem::resize_file(path, 300'000); },
       "size changed from 200000 to 300000 bytes while being sent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChangedRead read = readAcrossChange(c.change);
    ASSERT_FALSE(read.rest.ok());
    EXPECT_EQ(read.rest.error().message(), "read " + read.path + ": " + c.message);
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
