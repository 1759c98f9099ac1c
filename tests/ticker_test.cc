#include "ticker.h"

#include <gtest/gtest.h>

namespace {

using std::chrono::milliseconds;

TEST(TickerTest, TicksFallOnTheGridFromTheStart) {
  Ticker::Clock::time_point start{};
  Ticker ticker(1000 * kMillisecond, start);
  EXPECT_EQ(ticker.next(), start + milliseconds(1000));

  struct Case {
    int consumedAtMs;
    int nextMs;
  };
  // A tick consumed late (a long pass) is followed by the next grid point,
  // never by the ticks that were missed meanwhile.
  for (const Case& c : std::vector<Case>{
           {1000, 2000}, {1001, 2000}, {1999, 2000}, {2000, 3000}, {3500, 4000}, {0, 1000}}) {
    EXPECT_EQ(ticker.nextAfter(start + milliseconds(c.consumedAtMs)),
              start + milliseconds(c.nextMs))
        << c.consumedAtMs;
  }
}

TEST(TickerTest, WaitReturnsAtOnceWhenATickIsDueAndSkipsMissedOnes) {
  auto start = Ticker::Clock::now() - milliseconds(3500);
  Ticker ticker(1000 * kMillisecond, start);
  ticker.wait();  // the tick at 1s is still waiting
  EXPECT_EQ(ticker.next(), start + milliseconds(4000));
}

}  // namespace
