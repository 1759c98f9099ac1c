#include "duration.h"

#include <gtest/gtest.h>

#include <random>

namespace {

constexpr Duration kMax = Duration::max();
constexpr Duration kMin = Duration::min();

struct ParseCase {
  const char* text;
  Duration want;
};

TEST(ParseDuration, AcceptsWellFormedValues) {
  const ParseCase cases[] = {
      {"0", Duration{0}},
      {"+0", Duration{0}},
      {"-0", Duration{0}},
      {"0s", Duration{0}},
      {"-0h", Duration{0}},
      // every unit spelling
      {"1ns", kNanosecond},
      {"1us", kMicrosecond},
      {"1\u00b5s", kMicrosecond},
      {"1\u03bcs", kMicrosecond},
      {"1ms", kMillisecond},
      {"1s", kSecond},
      {"1m", kMinute},
      {"1h", kHour},
      // groups add up in any order, units may repeat
      {"1h30m", 90 * kMinute},
      {"30m1h", 90 * kMinute},
      {"1.5h", 90 * kMinute},
      {"1h20m10m", 90 * kMinute},
      {"1s1s1s", 3 * kSecond},
      {"1h2m3s4ms5us6ns", kHour + 2 * kMinute + 3 * kSecond + 4 * kMillisecond + Duration{5006}},
      // signs apply to the whole value
      {"+5m", 5 * kMinute},
      {"-1.5s", -1500 * kMillisecond},
      {"-1m30s", -90 * kSecond},
      // either side of the point may be empty
      {"1.s", kSecond},
      {".5s", 500 * kMillisecond},
      {"5.0s", 5 * kSecond},
      {"000000000000000000000000001s", kSecond},
      // fractions are truncated to whole nanoseconds, group by group
      {"1.0000000009s", kSecond},
      {"1.000000001s", kSecond + Duration{1}},
      {".5ns", Duration{0}},
      {"1.9ns", Duration{1}},
      {".5ns.5ns", Duration{0}},
      {"-1.9ns", Duration{-1}},
      {"0.1m", 6 * kSecond},
      {"0.00000000001h", Duration{36}},
      {"1.0000000000000000000000000000000000000001h", kHour},
      // exact arithmetic: one sixtieth of a minute, just above and just below
      {"0.016666666666666666666666666666667m", kSecond},
      {"0.016666666666666666666666666666666m", kSecond - Duration{1}},
      // the ends of the range
      {"9223372036854775807ns", kMax},
      {"2562047h47m16.854775807s", kMax},
      {"-9223372036854775808ns", kMin},
      {"-2562047h47m16.854775808s", kMin},
      {"-2562047h47m16.8547758089s", kMin},
  };
  for (const ParseCase& c : cases) {
    std::optional<Duration> got = parseDuration(c.text);
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
  }
}

TEST(ParseDuration, RejectsMalformedValues) {
  const char* const cases[] = {
      "",
      "+",
      "-",
      "00",
      "60",
      "1",
      "-5",
      " 1s",
      "1s ",
      "1 s",
      "1s 2m",
      "1S",
      "1H",
      "1sec",
      "1hr",
      "1x",
      "1\u00b5",
      "\u00b5s",
      "s",
      ".",
      ".s",
      "-.s",
      "1..s",
      "1.2.3s",
      "1e3s",
      "0x1s",
      "1s1",
      "1h-30m",
      "1h+30m",
      "+-1s",
      "--1s",
      "++1s",
      "\u0661s",  // Arabic-Indic digit one
      // beyond the signed 64-bit range
      "9223372036854775808ns",
      "2562047h47m16.854775808s",
      "-9223372036854775809ns",
      "-2562047h47m16.854775809s",
      "2562048h",
      "-2562048h",
      "2562047h47m16s854775808ns",
      "99999999999999999999999999999999999999999ns",
      "-99999999999999999999999999999999999999999h",
      "9223372036854775807ns1ns",
  };
  for (const char* text : cases) {
    EXPECT_EQ(parseDuration(text), std::nullopt) << '"' << text << '"';
  }
}

struct FormatCase {
  Duration value;
  const char* want;
};

TEST(FormatDuration, PrintsTheFixedForm) {
  const FormatCase cases[] = {
      {Duration{0}, "0s"},
      {Duration{1}, "1ns"},
      {Duration{999}, "999ns"},
      {kMicrosecond, "1\u00b5s"},
      {Duration{1500}, "1.5\u00b5s"},
      {Duration{1001}, "1.001\u00b5s"},
      {kMillisecond, "1ms"},
      {1500 * kMicrosecond, "1.5ms"},
      {500 * kMillisecond, "500ms"},
      {kSecond - Duration{1}, "999.999999ms"},
      {kSecond, "1s"},
      {1500 * kMillisecond, "1.5s"},
      {kSecond + Duration{1}, "1.000000001s"},
      {59 * kSecond, "59s"},
      {60 * kSecond, "1m0s"},
      {90 * kSecond, "1m30s"},
      {kHour - kSecond, "59m59s"},
      {kHour, "1h0m0s"},
      {kHour + Duration{1}, "1h0m0.000000001s"},
      {100 * kHour + 5 * kSecond, "100h0m5s"},
      {Duration{-1}, "-1ns"},
      {Duration{-1500}, "-1.5\u00b5s"},
      {-1500 * kMillisecond, "-1.5s"},
      {-90 * kSecond, "-1m30s"},
      {-kHour, "-1h0m0s"},
      {kMax, "2562047h47m16.854775807s"},
      {kMin, "-2562047h47m16.854775808s"},
  };
  for (const FormatCase& c : cases) {
    EXPECT_EQ(formatDuration(c.value), c.want) << c.value.count();
  }
}

TEST(Duration, PrintedFormParsesBack) {
  std::vector<Duration> values = {Duration{0}, Duration{1},        Duration{-1},      kMax,
                                  kMin,        kMax - Duration{1}, kMin + Duration{1}};
  for (Duration unit : {kNanosecond, kMicrosecond, kMillisecond, kSecond, kMinute, kHour}) {
    for (Duration::rep n : {1, 7, 59, 60, 61, 999, 1000, 1001, 3600}) {
      values.push_back(n * unit);
      values.push_back(-n * unit - Duration{1});
    }
  }
  // A fixed seed keeps the spread the same on every run.
  std::mt19937_64 random(20240611);
  for (int i = 0; i < 2000; ++i) {
    auto bits = static_cast<Duration::rep>(random());
    values.push_back(Duration{bits});
    values.push_back(Duration{bits >> (i % 63)});  // small magnitudes too
  }
  for (Duration d : values) {
    std::string text = formatDuration(d);
    EXPECT_EQ(parseDuration(text), d) << text;
  }
}

}  // namespace
