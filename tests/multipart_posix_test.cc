// The request body where file names may hold anything but "/" and an open
// file lives on under any name: what only POSIX systems can set up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "multipart.h"
#include "multipart_fixture.h"
#include "temp_dir.h"

namespace {

using namespace multipart_test;

TEST(MultipartPosixTest, StreamedBodyQuotesAnyName) {
  std::string mixed;
  for (int i = 0; i < 200'000; ++i) mixed += static_cast<char>(i * 7 % 251);
  expectStreamedBody({"names that need quoting",
                      "n\"ick",
                      {{"say \"hi\".run", "say \\\"hi\\\".run", "1"},
                       {"back\\slash.run", "back\\\\slash.run", mixed},
                       {"two\r\nlines.run", "two%0D%0Alines.run", ""},
                       {"%0A.run", "%0A.run", "2"}}});
}

TEST(MultipartPosixTest, LengthFollowsTheFormulaForAnyName) {
  expectLengthByFormula({"ünï",
                         {{"q\"uote.run", 3, 11},
                          {"back\\slash.run", 5, 15},
                          {"new\nline.run", 4, 14},
                          {"plain.run", 65536, 9}}});
}

// The file's name comes to stand for another file, or for none: the read
// fails with the file's path and the body never completes.
TEST(MultipartPosixTest, FileReplacedOrRemovedWhileBeingSentFailsTheRead) {
  struct Case {
    const char* label;
    FileChange change;
  };
  const Case cases[] = {
      {"replaced by another file",
       [](const TempDir& tmp, const std::string& path) {
         std::filesystem::rename(tmp.file("fresh.run", 200'000), path);
       }},
      {"removed", [](const TempDir&, const std::string& path) { std::filesystem::remove(path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ChangedRead read = readAcrossChange(c.change);
    ASSERT_FALSE(read.rest.ok());
    EXPECT_EQ(read.rest.error().message(),
              "read " + read.path + ": removed or replaced while being sent");
  }
}

// A file renamed away still holds all its bytes, which go out whole; under its
// new name it is a new run file for the next pass.
TEST(MultipartPosixTest, FileRenamedAwayWhileBeingSentGoesOutWhole) {
  ChangedRead read = readAcrossChange([](const TempDir&, const std::string& path) {
    std::filesystem::rename(path, path + ".old");
  });
  ASSERT_TRUE(read.rest.ok()) << read.rest.error().message();
}

}  // namespace
