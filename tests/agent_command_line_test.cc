// The agent keeps the player's options in one command-line string (the Run
// key) and hands them to razuviz.exe in another: each must come back as the
// same arguments from CommandLineToArgvW.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h.
#include <shellapi.h>
#endif

namespace {

struct QuoteCase {
  std::wstring arg;
  std::wstring quoted;
};

const QuoteCase kQuoteCases[] = {
    {L"-nickname", L"-nickname"},
    {L"", L"\"\""},
    {L"two words", L"\"two words\""},
    {L"tab\there", L"\"tab\there\""},
    {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
    {L"\"", L"\"\\\"\""},
    // Backslashes are literal unless a quote follows them.
    {L"C:\\Games\\Brindlemoor", L"C:\\Games\\Brindlemoor"},
    {L"C:\\Program Files\\", L"\"C:\\Program Files\\\\\""},
    {L"a\\\\b c", L"\"a\\\\b c\""},
    {L"a\\\"b", L"\"a\\\\\\\"b\""},
    {L"end\\", L"end\\"},
    {L"Åsa Þór 漢字", L"\"Åsa Þór 漢字\""},
    {L"-save-root=D:\\My Games\\", L"\"-save-root=D:\\My Games\\\\\""},
};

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

#ifdef _WIN32
// The other half: Windows' own parser gives every argument back unchanged.
TEST(AgentCommandLine, RoundTripsThroughCommandLineToArgvW) {
  std::vector<std::wstring> args{L"-watch"};
  for (const QuoteCase& c : kQuoteCases) args.push_back(c.arg);
  std::wstring line = joinCommandLine(L"C:\\Program Files\\razuviz\\razuvizw.exe", args);
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(static_cast<size_t>(count), args.size() + 1);
  EXPECT_EQ(std::wstring(argv[0]), L"C:\\Program Files\\razuviz\\razuvizw.exe");
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(std::wstring(argv[i + 1]), args[i]);
  LocalFree(argv);
}
#endif

}  // namespace
