#include "local_time.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/log_time.h"

namespace {

TEST(LocalTime, LogLineTimesReadTheLocalCalendar) {
  EXPECT_EQ(logLineTime("1970/01/02 00:00:01 x"), LocalSeconds{std::chrono::seconds{86401}});
  EXPECT_EQ(*logLineTime("2026/12/16 00:00:00 x") - *logLineTime("2026/12/15 23:59:59 x"),
            std::chrono::seconds{1});
  EXPECT_EQ(*logLineTime("2028/03/01 00:00:00 x") - *logLineTime("2028/02/28 00:00:00 x"),
            std::chrono::seconds{2 * 86400});
  EXPECT_EQ(logLineTime("2026/02/30 10:00:00 x"), std::nullopt);
  EXPECT_EQ(logLineTime("flag provided but not defined: -x"), std::nullopt);
}

TEST(LocalTime, ADateThatDoesNotExistHasNoTime) {
  EXPECT_EQ(localSeconds(1970, 1, 1, 0, 0, 0), LocalSeconds{});
  EXPECT_EQ(localSeconds(2028, 2, 29, 12, 0, 0).has_value(), true);
  EXPECT_EQ(localSeconds(2027, 2, 29, 12, 0, 0), std::nullopt);
  EXPECT_EQ(localSeconds(2026, 13, 1, 0, 0, 0), std::nullopt);
}

}  // namespace
