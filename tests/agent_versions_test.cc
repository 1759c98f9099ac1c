#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "versions.h"

namespace {

TEST(Versions, ComparedPartByPartAsNumbers) {
  struct Case {
    std::string a, b;
    std::optional<int> order;
  };
  const Case cases[] = {
      {"0.1.0", "0.2.0", -1},
      {"0.2.0", "0.1.0", 1},
      {"0.2.0", "0.2.0", 0},
      {"0.10.0", "0.9.0", 1},  // as numbers, not as text
      {"1.2", "1.2.0", 0},     // a missing part is 0
      {"1.2", "1.2.1", -1},
      {"01.2", "1.2", 0},
      // The suffix of a test build is no part of the version.
      {"0.2.0-testbuild", "0.2.0", 0},
      {"0.1.0-testbuild", "0.2.0", -1},
      {"18446744073709551609", "18446744073709551608", 1},
  };
  for (const Case& c : cases) {
    std::optional<int> order = compareVersions(c.a, c.b);
    ASSERT_EQ(order.has_value(), c.order.has_value()) << c.a << " " << c.b;
    EXPECT_EQ(*order < 0, *c.order < 0) << c.a << " " << c.b;
    EXPECT_EQ(*order > 0, *c.order > 0) << c.a << " " << c.b;
  }
}

TEST(Versions, WhatIsNoVersionComparesWithNothing) {
  const char* cases[] = {"",     "v1.0", "1..2", "1.",    ".1",
                         "-rc1", "1.0 ", "1,0",  "1.0.x", "99999999999999999999999.0"};
  for (const char* text : cases) {
    EXPECT_EQ(compareVersions(text, "1.0"), std::nullopt) << text;
    EXPECT_EQ(compareVersions("1.0", text), std::nullopt) << text;
  }
}

}  // namespace
