#include <gtest/gtest.h>

#include <chrono>

#include "update_schedule.h"

namespace {

using std::chrono::hours;
using std::chrono::minutes;
using TimePoint = UpdateSchedule::TimePoint;

const TimePoint kStart = TimePoint() + hours(1000);

TEST(UpdateSchedule, TheFirstCheckFallsInTheHourAfterFiveMinutes) {
  EXPECT_EQ(UpdateSchedule(kStart, 0.0).next(), kStart + minutes(5));
  EXPECT_EQ(UpdateSchedule(kStart, 1.0).next(), kStart + minutes(60));
  EXPECT_EQ(UpdateSchedule(kStart, 0.5).next(), kStart + minutes(5) + std::chrono::seconds(1650));
  // A value out of its range stays within the hour.
  EXPECT_EQ(UpdateSchedule(kStart, 7.0).next(), kStart + minutes(60));
  EXPECT_EQ(UpdateSchedule(kStart, -1.0).next(), kStart + minutes(5));

  UpdateSchedule schedule(kStart, 0.0);
  EXPECT_FALSE(schedule.due(kStart));
  EXPECT_FALSE(schedule.due(kStart + minutes(5) - std::chrono::nanoseconds(1)));
  EXPECT_TRUE(schedule.due(kStart + minutes(5)));
  EXPECT_TRUE(schedule.due(kStart + hours(30)));
}

TEST(UpdateSchedule, DailyAfterASuccessAndBackingOffAfterFailures) {
  UpdateSchedule schedule(kStart, 0.0);
  TimePoint now = kStart + minutes(5);
  schedule.checked(now, true);
  EXPECT_EQ(schedule.next(), now + hours(24));
  EXPECT_FALSE(schedule.due(now + hours(23)));

  // 30 min, 1 h, 2 h, ... then a day at most, however many fail.
  const minutes waits[] = {minutes(30),  minutes(60),  minutes(120), minutes(240),
                           minutes(480), minutes(960), hours(24),    hours(24)};
  for (minutes wait : waits) {
    now += hours(1);
    schedule.checked(now, false);
    EXPECT_EQ(schedule.next() - now, wait);
  }
  for (int i = 0; i < 200; ++i) schedule.checked(now, false);
  EXPECT_EQ(schedule.next() - now, hours(24));

  // A success starts the count again.
  schedule.checked(now, true);
  schedule.checked(now, false);
  EXPECT_EQ(schedule.next() - now, minutes(30));
}

}  // namespace
