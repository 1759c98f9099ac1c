// The other half of the agent's command lines: Windows' own parser gives
// every argument back unchanged.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

#include "agent_windows_arguments_cases.h"
#include "windows_arguments.h"

namespace {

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

}  // namespace
