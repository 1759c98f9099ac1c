// The platform layer's calls that read the same on every system, against the
// real one.
#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
