// The agent keeps the player's options in one command-line string (the Run
// key) and hands them to razuviz.exe in another: each must come back as the
// same arguments from CommandLineToArgvW (agent_windows_arguments_win32_test.cc
// asks Windows itself).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent_windows_arguments_cases.h"
#include "windows_arguments.h"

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

}  // namespace
