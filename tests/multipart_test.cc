// The request body byte for byte, with a fixed boundary.
#include "multipart.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform.h"
#include "temp_dir.h"

namespace {

const std::string kBoundary(60, 'b');
const std::string kSteamID = "76561198000000001";

// Windows file names can hold neither a double quote nor a backslash.
bool namesMayHoldQuotes() { return platform::nativePathStyle() == PathStyle::kPOSIX; }

TEST(MultipartTest, BodyIsExactlyTheFramedParts) {
  TempDir tmp;
  std::string first = tmp.file("a/one.run");
  std::string second = tmp.file("b/two.run");
  {
    std::ofstream(first, std::ios::binary) << "first\r\ncontent";
    std::ofstream(second, std::ios::binary) << std::string("\0\xff\n", 3);
  }
  Result<std::string> body = buildMultipartBody(kBoundary, kSteamID, "Zoë", {first, second});
  ASSERT_TRUE(body.ok()) << body.error().message();
  std::string d = "--" + kBoundary;
  EXPECT_EQ(*body, d +
                       "\r\n"
                       "Content-Disposition: form-data; name=\"steam_id\"\r\n\r\n"
                       "76561198000000001\r\n" +
                       d +
                       "\r\n"
                       "Content-Disposition: form-data; name=\"nickname\"\r\n\r\n"
                       "Zoë\r\n" +
                       d +
                       "\r\n"
                       "Content-Disposition: form-data; name=\"runs\"; filename=\"one.run\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n"
                       "first\r\ncontent\r\n" +
                       d +
                       "\r\n"
                       "Content-Disposition: form-data; name=\"runs\"; filename=\"two.run\"\r\n"
                       "Content-Type: application/octet-stream\r\n\r\n" +
                       std::string("\0\xff\n", 3) + "\r\n" + d + "--\r\n");
}

TEST(MultipartTest, EmptyNicknameStillHasItsPart) {
  TempDir tmp;
  std::string path = tmp.file("x.run", 0);
  Result<std::string> body = buildMultipartBody(kBoundary, kSteamID, "", {path});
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
  if (namesMayHoldQuotes()) {
    cases.push_back(
        {"ünï", {{"q\"uote.run", 3, 11}, {"back\\slash.run", 5, 15}, {"plain.run", 65536, 9}}});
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
    Result<std::string> body = buildMultipartBody(kBoundary, kSteamID, c.nickname, paths);
    ASSERT_TRUE(body.ok()) << body.error().message();
    EXPECT_EQ(body->size(), expected) << "nickname " << c.nickname;
  }
}

TEST(MultipartTest, OneTenCharacterFileOfThousandBytesMakes1493Bytes) {
  TempDir tmp;
  Result<std::string> body =
      buildMultipartBody(kBoundary, kSteamID, "", {tmp.file("abcdef.run", 1000)});
  ASSERT_TRUE(body.ok());
  EXPECT_EQ(body->size(), 1493u);
}

TEST(MultipartTest, NamesEscapeOnlyBackslashAndQuote) {
  EXPECT_EQ(escapeQuotedName("a\"b\\c"), "a\\\"b\\\\c");
  EXPECT_EQ(escapeQuotedName("ü\r\n;'%"), "ü\r\n;'%");

  if (!namesMayHoldQuotes()) return;
  TempDir tmp;
  Result<std::string> body =
      buildMultipartBody(kBoundary, kSteamID, "", {tmp.file("say \"hi\".run", 1)});
  ASSERT_TRUE(body.ok());
  EXPECT_NE(body->find("filename=\"say \\\"hi\\\".run\"\r\n"), std::string::npos);
}

TEST(MultipartTest, UnreadableFileGivesItsReadError) {
  TempDir tmp;
  std::string missing = (tmp.path() / "gone.run").string();
  Result<std::string> body =
      buildMultipartBody(kBoundary, kSteamID, "", {tmp.file("ok.run", 3), missing});
  ASSERT_FALSE(body.ok());
  Status direct = [&] {
    std::string sink;
    return platform::appendFile(missing, sink);
  }();
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(body.error().message(), direct.error().message());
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
