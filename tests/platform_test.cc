// The platform layer's calls that read the same on every system, against the
// real one.
#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

namespace {

TEST(Platform, RandomBytesDiffer) {
  // More than one getentropy call's worth, so a chunking fault leaves zeros behind.
  std::vector<uint8_t> a(1000), b(1000);
  ASSERT_TRUE(platform::randomBytes(a.data(), a.size()));
  ASSERT_TRUE(platform::randomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
  std::vector<uint8_t> zeros(200);
  EXPECT_FALSE(std::equal(a.end() - 200, a.end(), zeros.begin()));
  EXPECT_FALSE(std::equal(b.end() - 200, b.end(), zeros.begin()));
}

TEST(Platform, LocalTimeBreaksDownTheTimeAsked) {
  using namespace std::chrono;
  // Noon UTC: June 2026 in every time zone, and a day on the next day of the year.
  sys_seconds noon = sys_days{year{2026} / June / 15} + hours{12};
  std::tm at = platform::localTime(noon);
  std::tm dayOn = platform::localTime(noon + days{1} + seconds{7});
  EXPECT_EQ(at.tm_year, 2026 - 1900);
  EXPECT_EQ(at.tm_mon, 5);
  EXPECT_EQ(dayOn.tm_yday, at.tm_yday + 1);
  EXPECT_EQ((dayOn.tm_sec - at.tm_sec + 60) % 60, 7);
}

}  // namespace
