#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "notice_watch.h"
#include "support/log_time.h"

namespace {

constexpr const char* kDay = "2026/12/16 ";

// The day in front and the "x" behind turn a bare clock time into a whole log line, the form
// logLineTime reads. The day is fixed, so a script must stay within it.
LocalSeconds at(const std::string& clock) { return *logLineTime(kDay + clock + " x"); }

// Feeds razuviz's output, as razuviz-watch reads it, to a NoticeWatch:
//   "14:00:00 <message>"  a log line written at that time on kDay
//   "plain <text>"        a line without a time (option errors, usage)
//   "tick 14:08:00"       the clock while razuviz is silent
//   "exit <status>"       razuviz ended with that status
//   "refuse <reason>"     the agent refused razuviz's options itself, razuviz not started
std::vector<AgentNotice> notices(bool justInstalled, const std::vector<std::string>& steps) {
  NoticeWatch watch(justInstalled, at("13:00:00"));
  std::vector<AgentNotice> told;
  for (const std::string& step : steps) {
    if (step.starts_with("tick ")) {
      watch.tick(at(step.substr(5)));
    } else if (step.starts_with("exit ")) {
      watch.ended(static_cast<uint32_t>(std::stoi(step.substr(5))));
    } else if (step.starts_with("refuse ")) {
      watch.refused(step.substr(7));
    } else if (step.starts_with("plain ")) {
      watch.see(step.substr(6) + "\n");
    } else {
      watch.see(kDay + step + "\n");
    }
    for (AgentNotice& n : watch.takeNotices()) told.push_back(std::move(n));
  }
  return told;
}

const std::vector<std::string> kFirstUpload = {
    "13:00:01 uploaded as \"Zoe\": map[stored:2]",
    "13:00:01 watching /home/zoe/saves every 5m0s",
};

const AgentNotice kWorks{"razuviz works", "2 runs stored", false};

// Every pass fails, from 13:00 on, every five minutes up to `last` (minutes after 13:00).
std::vector<std::string> failingUntil(int last) {
  std::vector<std::string> steps{"13:00:01 upload for 76561198000000001: Post: connection refused",
                                 "13:00:01 watching /home/zoe/saves every 5m0s"};
  for (int minute = 5; minute <= last; minute += 5) {
    char clock[16];
    // Minutes past 59 carry into the hour: minute 60 gives 14:00:02.
    std::snprintf(clock, sizeof clock, "%02d:%02d:02", 13 + minute / 60, minute % 60);
    steps.push_back(std::string(clock) + " upload for 76561198000000001: Post: connection refused");
  }
  return steps;
}

TEST(NoticeWatch, RefusedOptionsAreToldWithTheLinuxWayToFixThem) {
  std::vector<AgentNotice> told =
      notices(false, {"plain flag provided but not defined: -intervall",
                      "plain Usage of /usr/bin/razuviz:", "plain   -endpoint string", "exit 2"});
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "razuviz stopped: the options need fixing");
  EXPECT_EQ(told[0].text,
            "flag provided but not defined: -intervall\n" + std::string(NoticeWatch::kFixOptions));
  EXPECT_TRUE(told[0].warning);
  EXPECT_FALSE(isWorksNotice(told[0]));

  // The agent's own refusal (a malformed endpoint) is told alike, razuviz never having run.
  const std::string parse = "parse \"http://ada:***@[::1/api\": missing ']' in host";
  told = notices(false, {"refuse " + parse});
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "razuviz stopped: the options need fixing");
  EXPECT_EQ(told[0].text, parse + "\n" + std::string(NoticeWatch::kFixOptions));
}

TEST(NoticeWatch, TheFirstUploadAfterInstallIsToldOnce) {
  std::vector<std::string> steps = kFirstUpload;
  steps.insert(steps.end(), {"13:05:01 uploaded as \"Zoe\": map[stored:1]", "tick 13:20:00"});
  std::vector<AgentNotice> told = notices(true, steps);
  EXPECT_EQ(told, std::vector<AgentNotice>{kWorks});
  EXPECT_TRUE(isWorksNotice(told[0]));
  EXPECT_EQ(notices(false, steps), std::vector<AgentNotice>{}) << "not just installed";
}

TEST(NoticeWatch, PassesFailingForHalfAnHourAreToldOnceAndAgainOnlyAfterASuccess) {
  std::vector<std::string> steps = failingUntil(25);
  EXPECT_TRUE(notices(false, steps).empty()) << "25 minutes is not yet too long";
  steps = failingUntil(60);
  std::vector<AgentNotice> told = notices(false, steps);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].title, "razuviz cannot upload");
  EXPECT_TRUE(told[0].warning);
  steps.insert(steps.end(), {"14:05:02 uploaded as \"Zoe\": map[stored:1]"});
  std::vector<std::string> again = failingUntil(60);
  for (std::string& step : again)
    step.replace(0, 2, std::to_string(std::stoi(step.substr(0, 2)) + 2));
  again.erase(again.begin() + 1);  // one razuviz: a single "watching" line
  steps.insert(steps.end(), again.begin(), again.end());
  told = notices(false, steps);
  ASSERT_EQ(told.size(), 3u);
  // The success takes the warning back; the desktop closes it.
  EXPECT_EQ(told[1], (AgentNotice{"razuviz cannot upload", "", false, true}));
  EXPECT_FALSE(isWorksNotice(told[1])) << "a withdrawal is no news that the upload works";
  EXPECT_EQ(told[2].title, "razuviz cannot upload");
  EXPECT_FALSE(told[2].withdrawal);
}

TEST(NoticeWatch, EndingsThatAreNoRefusalAreNotTold) {
  struct Case {
    const char* why;
    // 143 is 128 plus 15, the number of SIGTERM. Status 2 tells of refused options only when a
    // refusal line came before it, and a usage listing is no refusal by itself.
    std::vector<std::string> steps;
  } cases[] = {
      {"ended by SIGTERM while watching",
       {"13:00:01 no run files under /home/zoe/saves",
        "13:00:01 watching /home/zoe/saves every 5m0s", "exit 143"}},
      {"a single pass", {"13:00:01 no run files under /home/zoe/saves", "exit 0"}},
      {"status 2 without a refusal (a crash)", {"13:00:01 watching /s every 5m0s", "exit 2"}},
      {"the usage listing asked for",
       {"plain Usage of razuviz:", "plain   -endpoint string", "exit 0"}},
  };
  for (const Case& c : cases) EXPECT_TRUE(notices(false, c.steps).empty()) << c.why;
}

}  // namespace
