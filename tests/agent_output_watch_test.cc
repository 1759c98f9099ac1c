#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output_watch.h"

namespace {

constexpr const char* kUsage[] = {"Usage of C:\\razuviz\\razuviz.exe:\n", "  -endpoint string\n",
                                  "    \tupload endpoint (default \"https://x/api/upload\")\n"};

struct ExitCase {
  std::string what;
  std::vector<std::string> lines;
  uint32_t status;
  ExitVerdict verdict;
  std::string refusal;
};

TEST(AgentOutputWatch, ARefusalBeforeStatusOneOrTwoStopsAnythingElseRestarts) {
  const std::string option = "flag provided but not defined: -intervall";
  const std::string noRoot = "could not determine the save directory; pass -save-root";
  const std::string interval = "cannot watch with interval 0s: it must be positive";
  const ExitCase cases[] = {
      {"an option error",
       {option + "\n", kUsage[0], kUsage[1], kUsage[2]},
       2,
       ExitVerdict::kConfigurationFault,
       option},
      {"no save root",
       {"2026/12/15 09:14:03 " + noRoot + "\n"},
       1,
       ExitVerdict::kConfigurationFault,
       noRoot},
      {"a zero interval after the first pass",
       {"2026/12/15 09:14:03 no run files under C:\\saves\n",
        "2026/12/15 09:14:03 watching C:\\saves every 0s\n", "2026/12/15 09:14:03 " + interval},
       2,
       ExitVerdict::kConfigurationFault,
       interval},
      {"written by a C runtime",
       {"2026/12/15 09:14:03 " + noRoot + "\r\n"},
       1,
       ExitVerdict::kConfigurationFault,
       noRoot},
      // taskkill /F and Task Manager end a process with status 1
      {"killed in the middle of a pass",
       {"2026/12/15 09:14:03 uploaded as \"Ada\": map[stored:3]\n"},
       1,
       ExitVerdict::kRestart,
       ""},
      {"killed before a line", {}, 1, ExitVerdict::kRestart, ""},
      {"killed with status 2",
       {"2026/12/15 09:14:03 watching C:\\saves every 1m0s\n"},
       2,
       ExitVerdict::kRestart,
       ""},
      {"a refusal, then a crash",
       {"2026/12/15 09:14:03 " + noRoot + "\n"},
       0xC0000005,
       ExitVerdict::kRestart,
       noRoot},
      {"a refusal's words inside another message",
       {"2026/12/15 09:14:03 upload for 76561198000000001: " + noRoot + "\n",
        "2026/12/15 09:14:03 scan: flag provided but not defined: -x\n"},
       2,
       ExitVerdict::kRestart,
       ""},
      {"help", {kUsage[0], kUsage[1], kUsage[2]}, 0, ExitVerdict::kEndedByItself, ""},
      {"a single pass",
       {"2026/12/15 09:14:03 no run files under C:\\saves\n"},
       0,
       ExitVerdict::kEndedByItself,
       ""},
      // watching, razuviz never ends by itself: some tools end a process with 0
      {"ended with status 0 while watching",
       {"2026/12/15 09:14:03 no run files under C:\\saves\n",
        "2026/12/15 09:14:03 watching C:\\saves every 1m0s\n"},
       0,
       ExitVerdict::kRestart,
       ""},
  };
  for (const ExitCase& c : cases) {
    OutputWatch watch;
    for (const std::string& line : c.lines) watch.see(line);
    EXPECT_EQ(judgeExit(c.status, watch), c.verdict) << c.what;
    EXPECT_EQ(watch.refusal(), c.refusal) << c.what;
  }
}

TEST(AgentOutputWatch, HelpIsTheUsageListingFirst) {
  OutputWatch help;
  for (const char* line : kUsage) help.see(line);
  EXPECT_TRUE(help.showedHelp());

  OutputWatch error;
  error.see("flag needs an argument: -nickname\n");
  for (const char* line : kUsage) error.see(line);
  EXPECT_FALSE(error.showedHelp());
  EXPECT_EQ(error.refusal(), "flag needs an argument: -nickname");
}

// The agent passes -watch, then the player's options; it knows what it asked for.
struct AskedCase {
  std::string what;
  std::vector<std::string> options;
  std::vector<std::string> lines;
  uint32_t status;
  ExitVerdict verdict;
};

TEST(AgentOutputWatch, TheAgentJudgesAnEndByTheOptionsItPassed) {
  const std::string uploaded = "2026/12/15 09:14:03 uploaded as \"Ada\": map[stored:3]\n";
  const std::string watching = "2026/12/15 09:14:04 watching C:\\saves every 1m0s\n";
  const std::string noRoot =
      "2026/12/15 09:14:03 could not determine the save directory; pass -save-root\n";
  const AskedCase cases[] = {
      // Some tools end a process with 0, in the middle of its first pass too.
      {"watch, 0 before watching", {"-nickname", "Ada"}, {uploaded}, 0, ExitVerdict::kRestart},
      {"watch, 0 before a line", {"-nickname", "Ada"}, {}, 0, ExitVerdict::kRestart},
      {"watch, 0 while watching", {}, {uploaded, watching}, 0, ExitVerdict::kRestart},
      {"watch, 1 while watching", {}, {uploaded, watching}, 1, ExitVerdict::kRestart},
      {"a single pass, done", {"-watch=false"}, {uploaded}, 0, ExitVerdict::kEndedByItself},
      {"a single pass, two dashes", {"--watch=false"}, {}, 0, ExitVerdict::kEndedByItself},
      {"a single pass, ended with 1", {"-watch=false"}, {uploaded}, 1, ExitVerdict::kRestart},
      {"a single pass, crashed", {"-watch=false"}, {}, 0xC0000005, ExitVerdict::kRestart},
      {"the last -watch wins", {"-watch=false", "-watch"}, {uploaded}, 0, ExitVerdict::kRestart},
      // razuviz reads it as the nickname, and watches.
      {"a nickname that reads like the option",
       {"-nickname", "-watch=false"},
       {uploaded},
       0,
       ExitVerdict::kRestart},
      {"help", {"-h"}, {kUsage[0], kUsage[1], kUsage[2]}, 0, ExitVerdict::kShowedHelp},
      {"an option error",
       {"-watch=maybe"},
       {"invalid boolean value \"maybe\" for -watch: parse error\n", kUsage[0]},
       2,
       ExitVerdict::kConfigurationFault},
      {"no save root, single pass",
       {"-watch=false"},
       {noRoot},
       1,
       ExitVerdict::kConfigurationFault},
  };
  for (const AskedCase& c : cases) {
    std::vector<std::string> args{"C:\\razuviz\\razuviz.exe", "-watch"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    OutputWatch watch;
    for (const std::string& line : c.lines) watch.see(line);
    EXPECT_EQ(judgeExit(c.status, watch, asksForSinglePass(args)), c.verdict) << c.what;
  }
}

}  // namespace
