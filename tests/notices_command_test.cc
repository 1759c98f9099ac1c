#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_command.h"

namespace {

using Args = std::vector<std::string>;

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
