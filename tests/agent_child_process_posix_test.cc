#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "child_process_fixture.h"

namespace {

TEST(AgentChildProcess, ItsOutputAndStatusComeBackWithTheVariablesSetOverOurs) {
  ASSERT_EQ(::setenv("RAZUVIZ_CHILD_TEST", "ours", 1), 0);
  // env prints the environment as it got it, a name given twice twice.
  ChildProcess env = started({"env"}, {{"RAZUVIZ_CHILD_TEST", "its own"}, {"EXTRA", "one more"}});
  std::string listed = "\n";
  listed += readAll(env);
  EXPECT_EQ(env.wait(), 0u);
  EXPECT_NE(listed.find("\nRAZUVIZ_CHILD_TEST=its own\n"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("\nRAZUVIZ_CHILD_TEST=ours\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\nEXTRA=one more\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\nPATH="), std::string::npos) << "ours kept beside them";

  ChildProcess child = started({"sh", "-c", "echo \"$RAZUVIZ_CHILD_TEST\"; echo err >&2; exit 3"});
  EXPECT_EQ(readAll(child), "ours\nerr\n") << "no variables: our environment as it is";
  EXPECT_EQ(child.wait(), 3u);
  EXPECT_GT(child.id(), 0);
  ::unsetenv("RAZUVIZ_CHILD_TEST");
}

TEST(AgentChildProcess, AProgramThatCannotStartSaysWhich) {
  Result<ChildProcess> child = ChildProcess::start({"/nonexistent/razuviz", "-watch"});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().message().rfind("start /nonexistent/razuviz: ", 0), 0u)
      << child.error().message();
}

TEST(AgentChildProcess, AReadWaitsNoLongerThanItsTimeout) {
  ChildProcess child = started({"sleep", "30"});
  Result<ChildProcess::Output> output = child.read(50 * kMillisecond);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->bytes, "");
  EXPECT_FALSE(output->ended);
  child.end();
  EXPECT_EQ(child.wait(), 128u + SIGKILL);
}

TEST(AgentChildProcess, AskedToStopItStopsAndOneThatWillNotIsEndedAfterTheGrace) {
  ChildProcess willing = started({"sleep", "30"});
  EXPECT_TRUE(willing.stop(5 * kSecond));
  EXPECT_EQ(willing.wait(), 128u + SIGTERM);

  ChildProcess stubborn =
      started({"sh", "-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"});
  Result<ChildProcess::Output> ready = stubborn.read(5 * kSecond);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->bytes, "ready\n");
  EXPECT_FALSE(stubborn.stop(200 * kMillisecond));
  EXPECT_EQ(stubborn.wait(), 128u + SIGKILL);
}

}  // namespace
