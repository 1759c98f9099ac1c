#include "ticker.h"

#include <gtest/gtest.h>

#include <thread>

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
  StopSignal stop;
  EXPECT_TRUE(ticker.wait(stop));  // the tick at 1s is still waiting
  EXPECT_EQ(ticker.next(), start + milliseconds(4000));
}

TEST(TickerTest, AStopEndsTheWaitAndLeavesTheTickPending) {
  Ticker ticker(3600 * kSecond, Ticker::Clock::now());
  const auto tick = ticker.next();
  StopSignal stop;
  // From another thread, as a signal handler or a console handler asks; an hour's wait
  // that did not end would time the test out.
  std::thread asker([&] {
    std::this_thread::sleep_for(milliseconds(50));
    stop.request();
  });
  EXPECT_FALSE(ticker.wait(stop));
  asker.join();
  EXPECT_TRUE(stop.requested());
  EXPECT_EQ(ticker.next(), tick);
  EXPECT_FALSE(ticker.wait(stop)) << "a stop asked for stays asked for";
}

TEST(StopSignalTest, AWaitEndsAtItsDeadlineWithoutARequest) {
  StopSignal stop;
  EXPECT_FALSE(stop.requested());
  EXPECT_FALSE(stop.waitUntil(StopSignal::Clock::now() + milliseconds(20)));
  EXPECT_FALSE(stop.waitUntil(StopSignal::Clock::now() - milliseconds(20)));
  stop.request();
  EXPECT_TRUE(stop.waitUntil(StopSignal::Clock::now() + std::chrono::hours(1)));
}

}  // namespace
