#include <gtest/gtest.h>

#include "restart_policy.h"

namespace {

TEST(AgentRestartPolicy, PauseDoublesFromFiveSecondsUpToFiveMinutes) {
  RestartBackoff backoff;
  const Duration expected[] = {5 * kSecond,  10 * kSecond, 20 * kSecond,
                               40 * kSecond, 80 * kSecond, 160 * kSecond,
                               5 * kMinute,  5 * kMinute,  5 * kMinute};
  for (Duration want : expected) EXPECT_EQ(backoff.next(kSecond), want);
}

TEST(AgentRestartPolicy, UploadNowStartsThePausesOver) {
  RestartBackoff backoff;
  for (int i = 0; i < 8; ++i) (void)backoff.next(kSecond);
  backoff.reset();
  EXPECT_EQ(backoff.next(kSecond), 5 * kSecond);
  EXPECT_EQ(backoff.next(kSecond), 10 * kSecond);
}

TEST(AgentRestartPolicy, AShorterFirstPauseScalesTheLongestAndTheHealthyRun) {
  RestartBackoff backoff(100 * kMillisecond);
  for (int i = 0; i < 6; ++i) (void)backoff.next(kMillisecond);
  EXPECT_EQ(backoff.next(kMillisecond), 6 * kSecond);
  EXPECT_EQ(backoff.next(12 * kSecond), 100 * kMillisecond);
}

TEST(AgentRestartPolicy, AHealthyRunStartsThePausesOver) {
  RestartBackoff backoff;
  for (int i = 0; i < 5; ++i) (void)backoff.next(kSecond);
  EXPECT_EQ(backoff.next(RestartBackoff::kHealthyRun), 5 * kSecond);
  EXPECT_EQ(backoff.next(kSecond), 10 * kSecond);
}

}  // namespace
