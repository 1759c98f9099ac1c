#include "agent_banner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

TEST(AgentBanner, TheLastBannerOfALogNamesTheVersion) {
  std::string log =
      "2026/12/18 09:00:00 agent: razuvizw.exe 0.1.0 runs \"C:\\a\\razuviz.exe\" -watch\n"
      "2026/12/18 09:00:01 watching C:\\saves every 5m0s\n"
      "2026/12/19 08:00:00 " +
      bannerMessage("0.2.0", "\"C:\\a\\razuviz.exe\" -watch -x y") +
      "\n"
      "2026/12/19 08:00:01 agent: stopped\n";
  EXPECT_EQ(lastBannerVersion(log), "0.2.0");
  // Without its last line feed, too.
  EXPECT_EQ(lastBannerVersion(log.substr(0, log.size() - 1)), "0.2.0");
}

TEST(AgentBanner, TextsWithoutABannerNameNone) {
  const char* cases[] = {
      "",
      "\n\n",
      "2026/12/19 08:00:01 agent: stopped\n",
      // Not behind a time: razuviz's usage listing may quote anything.
      "agent: razuvizw.exe 0.1.0 runs x\n",
      "2026/12/19 08:00:00 agent: razuvizw.exe  runs x\n",
      "2026/12/19 08:00:00 agent: razuvizw.exe 0.1.0 started\n",
  };
  for (const char* text : cases) EXPECT_EQ(lastBannerVersion(text), std::nullopt) << text;
}

TEST(AgentBanner, AnotherVersionBeforeIsAnUpgrade) {
  EXPECT_EQ(upgradeMessage("0.1.0", "0.2.0"), "agent: upgraded from razuviz 0.1.0 to 0.2.0");
  EXPECT_EQ(upgradeMessage("0.3.0", "0.2.0"), "agent: upgraded from razuviz 0.3.0 to 0.2.0");
  EXPECT_EQ(upgradeMessage("0.2.0", "0.2.0"), std::nullopt);
  EXPECT_EQ(upgradeMessage(std::nullopt, "0.2.0"), std::nullopt);
}

}  // namespace
