#include "log.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "support/log_capture.h"

namespace {

std::tm makeTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  return t;
}

TEST(LogLineTest, PrefixAndLineFeed) {
  const std::tm early = makeTime(2026, 1, 2, 3, 4, 5);
  struct Case {
    std::string message;
    std::string line;
  };
  const Case cases[] = {
      {"scan: boom", "2026/01/02 03:04:05 scan: boom\n"},
      {"ends with a line feed\n", "2026/01/02 03:04:05 ends with a line feed\n"},
      {"two\nlines", "2026/01/02 03:04:05 two\nlines\n"},
      {"keeps a blank line\n\n", "2026/01/02 03:04:05 keeps a blank line\n\n"},
      {"", "2026/01/02 03:04:05 \n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(logLine(early, c.message), c.line);
  }
  EXPECT_EQ(logLine(makeTime(1999, 12, 31, 23, 59, 59), "x"), "1999/12/31 23:59:59 x\n");
}

TEST(LogLineTest, MessageReadBack) {
  EXPECT_EQ(logLineMessage(logLine(makeTime(2026, 1, 2, 3, 4, 5), "scan: boom")), "scan: boom");
  EXPECT_EQ(logLineMessage("2026/12/15 09:14:03 a: b\r\n"), "a: b");  // written by a C runtime
  EXPECT_EQ(logLineMessage("2026/12/15 09:14:03 "), "");
  for (const char* other :
       {"Usage of razuviz:", "flag needs an argument: -nickname", "2026/12/15 09:14:03",
        "2026-12-15 09:14:03 x", "2026/12/15 9:14:03 x", "  -endpoint string", ""}) {
    EXPECT_EQ(logLineMessage(other), std::nullopt) << other;
  }
}

TEST(LogLineTest, TimeReadBack) {
  for (const std::tm& at : {makeTime(2026, 1, 2, 3, 4, 5), makeTime(1999, 12, 31, 23, 59, 59)}) {
    std::optional<std::tm> read = logLineLocalTime(logLine(at, "x"));
    ASSERT_TRUE(read);
    EXPECT_EQ(logLine(*read, "x"), logLine(at, "x"));
  }
  EXPECT_EQ(logLineLocalTime("2026/12/15 9:14:03 x"), std::nullopt);
  EXPECT_EQ(logLineLocalTime("flag provided but not defined: -x"), std::nullopt);
}

TEST(LogfTest, FormatsIntoTheCapture) {
  std::vector<std::string> seen;
  {
    LogCapture capture([&](std::string_view message) { seen.emplace_back(message); });
    logf("upload for %s: %v", "76561197960287930", Error("server said 502: bad gateway"));
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "upload for 76561197960287930: server said 502: bad gateway");
}

// The sink a capture replaces is back when it ends, so that captures nest.
TEST(LogfTest, TheCaptureBeforeIsBackWhenOneEnds) {
  std::vector<std::string> outer, inner;
  LogCapture first([&](std::string_view message) { outer.emplace_back(message); });
  {
    LogCapture second([&](std::string_view message) { inner.emplace_back(message); });
    logMessage("to the newest");
  }
  logMessage("to the one before");
  EXPECT_EQ(inner, std::vector<std::string>{"to the newest"});
  EXPECT_EQ(outer, std::vector<std::string>{"to the one before"});
}

}  // namespace
