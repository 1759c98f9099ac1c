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

TEST(AgentBanner, ANewerVersionIsAnUpgradeAndAnyOtherAChange) {
  struct Case {
    std::optional<std::string> previous;
    std::string current;
    std::optional<std::string> message;
  };
  const Case cases[] = {
      {"0.1.0", "0.2.0", "agent: upgraded from razuviz 0.1.0 to 0.2.0"},
      {"0.3.0", "0.2.0", "agent: changed from razuviz 0.3.0 to 0.2.0"},
      // As numbers, not as text.
      {"0.9.0", "0.10.0", "agent: upgraded from razuviz 0.9.0 to 0.10.0"},
      {"0.10.0", "0.9.0", "agent: changed from razuviz 0.10.0 to 0.9.0"},
      {"1.2", "1.2.1", "agent: upgraded from razuviz 1.2 to 1.2.1"},
      {"1.2.0", "1.2", "agent: changed from razuviz 1.2.0 to 1.2"},
      // A version that does not read as one is no known upgrade.
      {"0.2.0-rc1", "0.2.0", "agent: changed from razuviz 0.2.0-rc1 to 0.2.0"},
      {"0..1", "0.2.0", "agent: changed from razuviz 0..1 to 0.2.0"},
      {"99999999999999999999999.0", "1.0",
       "agent: changed from razuviz 99999999999999999999999.0 to 1.0"},
      {"0.2.0", "0.2.0", std::nullopt},
      {std::nullopt, "0.2.0", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upgradeMessage(c.previous, c.current), c.message)
        << c.previous.value_or("(none)") << " -> " << c.current;
  }
}

}  // namespace
