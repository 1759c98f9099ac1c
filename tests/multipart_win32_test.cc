// The request body while Windows renames or deletes a file it is sending:
// what only Windows (or wine) can set up.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "multipart.h"
#include "multipart_fixture.h"
#include "temp_dir.h"
#include "wine_win32.h"

namespace {

using namespace multipart_test;

// The file's path names it no more, or it waits to be deleted: the read fails
// with the file's path and the body never completes. (Renaming another file
// over it is refused while it is open, unless asked for POSIX semantics.)
TEST(MultipartWin32Test, FileRenamedOrRemovedWhileBeingSentFailsTheRead) {
  struct Case {
    const char* label;
    FileChange change;
    // Wine deletes a file still open elsewhere only when the last handle
    // closes, and reports no pending delete meanwhile; Windows itself hides
    // the name at once. The end-to-end suite removes the file from Linux.
    bool notUnderWine = false;
  };
  const Case cases[] = {
      {"renamed away",
       [](const TempDir&, const std::string& path) {
         std::filesystem::rename(path, path + ".old");
       }},
      {"removed", [](const TempDir&, const std::string& path) { std::filesystem::remove(path); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.notUnderWine && runsUnderWine()) continue;
    ChangedRead read = readAcrossChange(c.change);
    ASSERT_FALSE(read.rest.ok());
    EXPECT_EQ(read.rest.error().message(),
              "read " + read.path + ": removed or replaced while being sent");
  }
}

}  // namespace
