#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "update_plan.h"

namespace {

TEST(UpdatePlan, SetupFileNamesReadBackTheirVersion) {
  EXPECT_EQ(setupFileName("0.2.0"), "razuviz-0.2.0-setup.exe");
  EXPECT_EQ(setupFileVersion("razuviz-0.2.0-setup.exe"), "0.2.0");
  EXPECT_EQ(setupFileVersion("razuviz-0.2.0-setup.exe.part"), "0.2.0");
  // The player's own files in the folder are none of the agent's.
  for (const char* other : {"pending", "razuviz-setup.exe", "razuviz-x.y-setup.exe",
                            "razuviz-0.2.0-win64.zip", "my-razuviz-0.2.0-setup.exe"}) {
    EXPECT_EQ(setupFileVersion(other), std::nullopt) << other;
  }
}

TEST(UpdatePlan, OnlyDownloadsNoNewerThanTheRunningVersionAreStale) {
  struct Case {
    const char* file;
    bool stale;
  };
  const Case cases[] = {
      {"razuviz-0.1.0-setup.exe", true},  // the version running: installed
      {"razuviz-0.0.9-setup.exe", true},
      {"razuviz-0.0.9-setup.exe.part", true},
      {"razuviz-0.2.0-setup.exe", false},   // still to be installed
      {"razuviz-0.10.0-setup.exe", false},  // numbers, not text, are compared
      {"notes.txt", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isStaleDownload(c.file, "0.1.0-testbuild"), c.stale) << c.file;
  }
}

TEST(UpdatePlan, TheMarkerNamesAVersion) {
  EXPECT_EQ(pendingVersion("0.2.0\r\n"), "0.2.0");
  EXPECT_EQ(pendingVersion("0.2.0"), "0.2.0");
  EXPECT_EQ(pendingVersion(""), std::nullopt);
  EXPECT_EQ(pendingVersion("garbage"), std::nullopt);
}

TEST(UpdatePlan, TheAgentAfterTheSetupTellsWhetherItIsTheVersionNamed) {
  PendingOutcome updated = pendingOutcome("0.2.0", "0.2.0-testbuild");
  EXPECT_EQ(updated.logLine, "update: razuviz was updated to 0.2.0");
  EXPECT_EQ(updated.notice.title, "razuviz was updated to 0.2.0");
  EXPECT_FALSE(updated.notice.warning);
  EXPECT_FALSE(updated.notice.text.empty());  // an empty text would take the balloon down

  PendingOutcome stayed = pendingOutcome("0.2.0", "0.1.0");
  EXPECT_EQ(stayed.logLine,
            "update: razuviz could not be updated to 0.2.0: its setup did not install it; "
            "razuviz 0.1.0 runs on");
  EXPECT_EQ(stayed.notice.title, "razuviz could not be updated to 0.2.0");
  EXPECT_TRUE(stayed.notice.warning);

  PendingOutcome failed = setupFailedOutcome("0.2.0", 2);
  EXPECT_EQ(failed.logLine,
            "update: razuviz could not be updated to 0.2.0: its setup ended with status 2; "
            "this version runs on and uploads");
  EXPECT_EQ(failed.notice.title, "razuviz could not be updated to 0.2.0");
}

TEST(UpdatePlan, OnlyASetupCopyWithUpdatesOnInstalls) {
  EXPECT_EQ(updateWay(true, true), UpdateWay::kInstall);
  EXPECT_EQ(updateWay(true, false), UpdateWay::kOffer);
  EXPECT_EQ(updateWay(false, true), UpdateWay::kOffer);
  EXPECT_EQ(updateWay(false, false), UpdateWay::kOffer);
}

TEST(UpdatePlan, TheOfferSaysWhereToGetTheVersion) {
  AgentNotice off = offerNotice("0.2.0", "https://x.invalid/razuviz-0.2.0-setup.exe", true);
  EXPECT_EQ(off.title, "razuviz 0.2.0 is available");
  EXPECT_NE(off.text.find("https://x.invalid/razuviz-0.2.0-setup.exe"), std::string::npos);
  EXPECT_NE(off.text.find("not installed automatically"), std::string::npos);
  AgentNotice zip = offerNotice("0.2.0", "https://x.invalid/razuviz-0.2.0-win64.zip", false);
  EXPECT_NE(zip.text.find("not installed by the setup"), std::string::npos);
}

}  // namespace
