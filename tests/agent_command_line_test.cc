// The agent keeps the player's options in one command-line string (the Run
// key) and hands them to razuviz.exe in another: each must come back as the
// same arguments from CommandLineToArgvW (agent_command_line_win32_test.cc
// asks Windows itself).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_command_line_cases.h"
#include "child_arguments.h"
#include "command_line.h"

namespace {

TEST(AgentCommandLine, QuotesOnlyWhatNeedsIt) {
  for (const QuoteCase& c : kQuoteCases) {
    EXPECT_EQ(quoteArgument(c.arg), c.quoted) << std::string(c.arg.begin(), c.arg.end());
  }
}

TEST(AgentCommandLine, ProgramInQuotesThenArguments) {
  EXPECT_EQ(joinCommandLine(L"C:\\Users\\Åsa\\razuviz\\razuvizw.exe",
                            {L"-nickname", L"Åsa B", L"-interval=5m"}),
            L"\"C:\\Users\\Åsa\\razuviz\\razuvizw.exe\" -nickname \"Åsa B\" -interval=5m");
  EXPECT_EQ(joinCommandLine(L"C:\\razuviz.exe", {}), L"\"C:\\razuviz.exe\"");
}

// razuviz.exe's command line, which any user can read, holds no password; its
// environment does (the agent sets it).
TEST(AgentCommandLine, TheEndpointsPasswordLeavesRazuvizsArguments) {
  struct Case {
    std::vector<std::string> options;
    std::vector<std::string> passed;
    std::string password;
  };
  const Case cases[] = {
      {{"-endpoint", "https://ada:s3cr%40t@x.example/api/upload", "-nickname", "Ada"},
       {"-endpoint", "https://ada@x.example/api/upload", "-nickname", "Ada"},
       "s3cr%40t"},
      {{"--endpoint=http://ada:pw@127.0.0.1:8080/u"},
       {"--endpoint=http://ada@127.0.0.1:8080/u"},
       "pw"},
      // razuviz uses the last endpoint; none of them shows a password.
      {{"-endpoint", "https://a:one@x/", "-endpoint=https://b:two@y/"},
       {"-endpoint", "https://a@x/", "-endpoint=https://b@y/"},
       "two"},
      {{"-endpoint", "https://a:one@x/", "-endpoint", "https://y/"},
       {"-endpoint", "https://a@x/", "-endpoint", "https://y/"},
       ""},
      {{"-endpoint", "https://ada@x/", "-nickname", "a:b@c"},
       {"-endpoint", "https://ada@x/", "-nickname", "a:b@c"},
       ""},
      // A nickname that reads as a URL with a password is no endpoint.
      {{"-nickname", "https://a:b@c/"}, {"-nickname", "https://a:b@c/"}, ""},
      {{"-endpoint"}, {"-endpoint"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"razuviz.exe", "-watch"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    std::vector<std::string> passed{"razuviz.exe", "-watch"};
    passed.insert(passed.end(), c.passed.begin(), c.passed.end());
    ChildArguments child = withoutEndpointPassword(args);
    EXPECT_EQ(child.args, passed) << c.options[0];
    EXPECT_EQ(child.password, c.password) << c.options[0];
  }
}

}  // namespace
