#include <gtest/gtest.h>

#include <string>

#include "update_check.h"
#include "update_wording.h"

namespace {

// Both agents print these; their end-to-end suites read them back.
TEST(UpdateWording, TheAgentsTexts) {
  const std::string lines[][2] = {
      {newestLine("0.2.0"), "update: razuviz 0.2.0 is the newest"},
      {availableLine("0.3.0"), "update: razuviz 0.3.0 is available"},
      {refusedLine("https://u:pw@h.example/update.json", "bad signature"),
       "update: refused https://u:***@h.example/update.json: bad signature"},
      {checkFailedLine(Error("Get \"https://h.example/update.json\": 404 Not Found")),
       "update: check failed: Get \"https://h.example/update.json\": 404 Not Found"},
      {installingLine("0.3.0", "C:\\u\\razuviz-0.3.0-setup.exe"),
       "update: installing razuviz 0.3.0 from C:\\u\\razuviz-0.3.0-setup.exe"},
      {updatedLine("0.3.0"), "update: razuviz was updated to 0.3.0"},
      {notUpdatedLine("0.3.0", "the setup ended with status 2"),
       "update: razuviz could not be updated to 0.3.0: the setup ended with status 2"},
      {updatedTitle("0.3.0"), "razuviz was updated to 0.3.0"},
      {availableTitle("0.3.0"), "razuviz 0.3.0 is available"},
      {notUpdatedTitle("0.3.0"), "razuviz could not be updated to 0.3.0"},
  };
  for (const auto& [line, want] : lines) EXPECT_EQ(line, want);
}

TEST(UpdateWording, ARefusalIsLoggedAsOneAndAnyOtherFailureAsACheckFailed) {
  Result<ParsedURL> url = parseURL("https://u:pw@h.example/update.json");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(failureLine(refusal(*url, "bad signature")),
            "update: refused https://u:***@h.example/update.json: bad signature");
  EXPECT_EQ(failureLine(Error("Get \"https://h.example/update.json\": 404 Not Found")),
            "update: check failed: Get \"https://h.example/update.json\": 404 Not Found");
}

}  // namespace
