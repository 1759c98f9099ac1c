#include <gtest/gtest.h>

#include "option_check.h"

namespace {

constexpr const char* kProgram = R"(C:\razuviz\razuviz.exe)";

TEST(AgentOptionCheck, WhatRazuvizWouldRunPasses) {
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {},
           {"-nickname", "Ada Lovelace", "-save-root", R"(D:\Games\Brindlemoor)"},
           {"--interval=5m", "-endpoint", "https://user:pw@scores.example/api/upload"},
           // razuviz stops reading at the first plain word, as it would here
           {"-nickname", "Ada", "stray", "-bogus"},
       }) {
    OptionCheck check = checkWatchOptions(kProgram, options);
    EXPECT_EQ(check.outcome, OptionCheck::Outcome::kRuns) << check.message;
  }
}

TEST(AgentOptionCheck, RefusesWhatRazuvizWouldRefuseWithItsMessageAndStatus) {
  struct Case {
    std::vector<std::string> options;
    int exitStatus;
    std::string message;
    bool withUsage;
  };
  const Case cases[] = {
      {{"-nickname", "Ada", "-intervall", "5m"},
       2,
       "flag provided but not defined: -intervall",
       true},
      {{"-nickname"}, 2, "flag needs an argument: -nickname", true},
      {{"-interval", "60"}, 2, R"(invalid value "60" for flag -interval: parse error)", true},
      {{"-watch=yes"}, 2, R"(invalid boolean value "yes" for -watch: parse error)", true},
      {{"---x"}, 2, "bad flag syntax: ---x", true},
      {{"-save-root="}, 1, "could not determine the save directory; pass -save-root", false},
      {{"-interval", "0s"}, 2, "cannot watch with interval 0s: it must be positive", false},
      {{"-interval=-1m"}, 2, "cannot watch with interval -1m0s: it must be positive", false},
      {{"-endpoint", "https://ada:secret@scores.example:x/api"},
       2,
       R"(parse "https://ada:***@scores.example:x/api": invalid port ":x" after host)",
       false},
      {{"-endpoint", "https://scores.example/%zz"},
       2,
       R"(parse "https://scores.example/%zz": invalid URL escape "%zz")",
       false},
  };
  for (const Case& c : cases) {
    OptionCheck check = checkWatchOptions(kProgram, c.options);
    EXPECT_EQ(check.outcome, OptionCheck::Outcome::kRefused) << c.message;
    EXPECT_EQ(check.exitStatus, c.exitStatus) << c.message;
    EXPECT_EQ(check.message, c.message);
    if (c.withUsage) {
      EXPECT_TRUE(check.usage.starts_with(std::string("Usage of ") + kProgram + ":\n"))
          << check.usage;
    } else {
      EXPECT_EQ(check.usage, "");
    }
  }
}

// Of what razuviz runs with, the agent refuses only a malformed endpoint, its own check.
TEST(AgentOptionCheck, RefusesAMalformedEndpointThatRazuvizRunsWith) {
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"-endpoint", "http://[::1"},
           {"-nickname", "Ada", "--endpoint=https://ada:secret@scores.example/%zz"},
       }) {
    std::vector<std::string> args{kProgram, "-watch"};
    args.insert(args.end(), options.begin(), options.end());
    StartCheck razuviz = checkStart(args);
    ASSERT_EQ(razuviz.outcome, StartCheck::Outcome::kRuns) << razuviz.message;
    Status own = checkEndpointForAgent(razuviz.settings);
    ASSERT_FALSE(own.ok()) << options.back();

    OptionCheck check = checkWatchOptions(kProgram, options);
    EXPECT_EQ(check.outcome, OptionCheck::Outcome::kRefused) << options.back();
    EXPECT_EQ(check.exitStatus, kExitUsage);
    EXPECT_EQ(check.message, own.error().message());
    EXPECT_TRUE(check.message.starts_with("parse \"")) << check.message;
    EXPECT_EQ(check.message.find("secret"), std::string::npos) << check.message;
    EXPECT_EQ(check.usage, "");
  }
}

TEST(AgentOptionCheck, HelpIsTheUsageListing) {
  OptionCheck check = checkWatchOptions(kProgram, {"-nickname", "Ada", "-h"});
  EXPECT_EQ(check.outcome, OptionCheck::Outcome::kHelp);
  EXPECT_TRUE(check.usage.starts_with(std::string("Usage of ") + kProgram + ":\n"));
  EXPECT_NE(check.usage.find("  -save-root string\n"), std::string::npos);
}

}  // namespace
