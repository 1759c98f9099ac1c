#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"
#include "child_process_fixture.h"

namespace {

const std::string kCmd = "C:\\windows\\system32\\cmd.exe";

TEST(AgentChildProcess, ItsOutputAndStatusComeBackWithTheVariablesSetOverOurs) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"RAZUVIZ_CHILD_TEST", L"ours"));
  ChildProcess child = started({kCmd, "/c", "echo %razuviz_child_test%& echo %EXTRA% 1>&2& exit 3"},
                               {{"RAZUVIZ_CHILD_TEST", "its own"}, {"EXTRA", "one more"}});
  EXPECT_EQ(readAll(child), "its own\r\none more \r\n");
  EXPECT_EQ(child.wait(), 3u);
  EXPECT_GT(child.id(), 0);
  ASSERT_EQ(WaitForSingleObject(child.endedHandle(), 0), WAIT_OBJECT_0);

  ChildProcess plain = started({kCmd, "/c", "echo %RAZUVIZ_CHILD_TEST%"});
  EXPECT_EQ(readAll(plain), "ours\r\n") << "no variables: our environment as it is";
  SetEnvironmentVariableW(L"RAZUVIZ_CHILD_TEST", nullptr);
}

TEST(AgentChildProcess, AProgramThatCannotStartSaysWhich) {
  Result<ChildProcess> child = ChildProcess::start({"C:\\nonexistent\\razuviz.exe", "-watch"});
  ASSERT_FALSE(child);
  EXPECT_EQ(child.error().message().rfind("start C:\\nonexistent\\razuviz.exe: ", 0), 0u)
      << child.error().message();
}

TEST(AgentChildProcess, AReadWaitsNoLongerThanItsTimeoutAndOneNotStoppingIsEnded) {
  ChildProcess child = started({kCmd, "/c", "ping -n 30 127.0.0.1 >NUL"});
  Result<ChildProcess::Output> output = child.read(50 * kMillisecond);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->bytes, "");
  EXPECT_FALSE(output->ended);
  EXPECT_EQ(WaitForSingleObject(child.endedHandle(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // cmd.exe does not know razuviz's stop event.
  EXPECT_FALSE(child.stop(200 * kMillisecond));
  EXPECT_EQ(child.wait(), 1u);
  EXPECT_EQ(readAll(child), "") << "the pipe ends with the job";
}

}  // namespace
