#include <gtest/gtest.h>

#include "restart_policy.h"

namespace {

TEST(AgentRestartPolicy, ConfigurationFaultsAreOneAndTwo) {
  EXPECT_FALSE(isConfigurationFault(0));
  EXPECT_TRUE(isConfigurationFault(1));
  EXPECT_TRUE(isConfigurationFault(2));
  EXPECT_FALSE(isConfigurationFault(3));
  EXPECT_FALSE(isConfigurationFault(0xC0000005));  // an access violation
}

TEST(AgentRestartPolicy, PauseDoublesFromFiveSecondsUpToTenMinutes) {
  RestartBackoff backoff;
  const Duration expected[] = {5 * kSecond,   10 * kSecond, 20 * kSecond,
                               40 * kSecond,  80 * kSecond, 160 * kSecond,
                               320 * kSecond, 10 * kMinute, 10 * kMinute};
  for (Duration want : expected) EXPECT_EQ(backoff.next(kSecond), want);
}

TEST(AgentRestartPolicy, AHealthyRunStartsThePausesOver) {
  RestartBackoff backoff;
  for (int i = 0; i < 5; ++i) (void)backoff.next(kSecond);
  EXPECT_EQ(backoff.next(RestartBackoff::kHealthyRun), 5 * kSecond);
  EXPECT_EQ(backoff.next(kSecond), 10 * kSecond);
}

}  // namespace
