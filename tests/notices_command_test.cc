#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "child_command.h"

namespace {

using Args = std::vector<std::string>;

TEST(NoticesChildCommand, TheEndpointGoesOnWithoutItsPasswordWhichGoesApart) {
  struct Case {
    const char* why;
    Args given;
    Args want;
    std::optional<std::string> password;
  } cases[] = {
      {"-endpoint URL",
       {"razuviz", "-endpoint", "https://zoe:s%40cret@scores.test/api", "-watch"},
       {"razuviz", "-endpoint", "https://zoe@scores.test/api", "-watch"},
       "s%40cret"},
      {"--endpoint=URL",
       {"razuviz", "--endpoint=https://zoe:pw@scores.test/", "-watch"},
       {"razuviz", "--endpoint=https://zoe@scores.test/", "-watch"},
       "pw"},
      {"no password: unchanged, the environment as it is",
       {"razuviz", "-endpoint", "https://zoe@scores.test/", "-nickname", "a:b@c"},
       {"razuviz", "-endpoint", "https://zoe@scores.test/", "-nickname", "a:b@c"},
       std::nullopt},
      {"the last endpoint is razuviz's: its password, and none from before",
       {"razuviz", "-endpoint", "https://a:one@x.test/", "-endpoint", "https://b:two@y.test/"},
       {"razuviz", "-endpoint", "https://a@x.test/", "-endpoint", "https://b@y.test/"},
       "two"},
      {"a last endpoint without one takes none from an earlier",
       {"razuviz", "-endpoint=https://a:one@x.test/", "-endpoint", "https://b@y.test/"},
       {"razuviz", "-endpoint=https://a@x.test/", "-endpoint", "https://b@y.test/"},
       std::nullopt},
  };
  for (const Case& c : cases) {
    ChildCommand command = childCommand(c.given);
    EXPECT_EQ(command.args, c.want) << c.why;
    EXPECT_EQ(command.password, c.password) << c.why;
  }
}

TEST(NoticesChildCommand, TheDefaultSaveFolderIsRazuvizsWhenNoSaveRootIsRead) {
  struct Case {
    Args args;
    bool takesDefault;
  } cases[] = {
      {{"razuviz", "-watch", "-interval", "5m"}, true},
      {{"razuviz", "-save-root", "/media/card/Brindlemoor", "-watch"}, false},
      {{"razuviz", "--save-root=/media/card/Brindlemoor"}, false},
      {{"razuviz", "-save-root", ""}, false},  // refused by razuviz, never searched for
      {{"razuviz", "-nickname", "-save-root", "-watch"}, true},  // a nickname's value
      {{"razuviz", "-watch", "--", "-save-root", "/x"}, true},   // past the options
      {{"razuviz", "-watch", "plain", "-save-root", "/x"}, true},
      {{"razuviz", "-bogus"}, false},  // refused
  };
  for (const Case& c : cases) {
    EXPECT_EQ(takesDefaultSaveRoot(c.args), c.takesDefault) << ::testing::PrintToString(c.args);
  }
}

}  // namespace
