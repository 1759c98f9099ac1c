#include "handoff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output_lines.h"

namespace {

struct SplitCase {
  const char* url;
  const char* endpoint;
  const char* password;
};

TEST(HandoffTest, SplitsThePasswordOffAndPutsItBack) {
  const SplitCase cases[] = {
      {"https://u:p%40ss@host/api", "https://u@host/api", "p%40ss"},
      {"https://u:a:b@host:8443/x?y#z", "https://u@host:8443/x?y#z", "a:b"},
      {"https://u:p@h@host/", "https://u@host/", "p@h"},  // the last "@" ends the user info
      {"http://u@host/", "http://u@host/", ""},
      {"https://host/path@x", "https://host/path@x", ""},  // "@" past the authority
      {"not a url", "not a url", ""},
      {"", "", ""},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.url);
    EndpointHandoff split = splitEndpointPassword(c.url);
    EXPECT_EQ(split.endpoint, c.endpoint);
    EXPECT_EQ(split.password, c.password);
    if (*c.password) {
      EXPECT_EQ(withEndpointPassword(split.endpoint, split.password), c.url);
    }
  }
}

TEST(HandoffTest, APasswordGoesOnlyToAUserWithoutOne) {
  EXPECT_EQ(withEndpointPassword("https://u:mine@host/", "other"), "https://u:mine@host/");
  EXPECT_EQ(withEndpointPassword("https://host/", "other"), "https://host/");
  EXPECT_EQ(withEndpointPassword("https://u@host/", ""), "https://u@host/");
}

// razuviz's command line, which any user can read, holds no password; its environment, which
// the agents set, does.
TEST(HandoffTest, EveryEndpointLeavesTheArgumentsWithoutItsPassword) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* why;
    Args given;  // after the program's name
    Args passed;
    const char* password;
  };
  const Case cases[] = {
      {"-endpoint URL",
       {"-endpoint", "https://ada:s3cr%40t@x.example/api/upload", "-nickname", "Ada"},
       {"-endpoint", "https://ada@x.example/api/upload", "-nickname", "Ada"},
       "s3cr%40t"},
      {"--endpoint=URL",
       {"--endpoint=http://ada:pw@127.0.0.1:8080/u", "-watch"},
       {"--endpoint=http://ada@127.0.0.1:8080/u", "-watch"},
       "pw"},
      {"the last endpoint is razuviz's: its password, and none shown",
       {"-endpoint", "https://a:one@x/", "-endpoint=https://b:two@y/"},
       {"-endpoint", "https://a@x/", "-endpoint=https://b@y/"},
       "two"},
      {"a last endpoint without one takes none from an earlier",
       {"-endpoint=https://a:one@x/", "-endpoint", "https://y/"},
       {"-endpoint=https://a@x/", "-endpoint", "https://y/"},
       ""},
      {"no password: unchanged",
       {"-endpoint", "https://ada@x/", "-nickname", "a:b@c"},
       {"-endpoint", "https://ada@x/", "-nickname", "a:b@c"},
       ""},
      {"a nickname that reads as a URL with a password is no endpoint",
       {"-nickname", "https://a:b@c/"},
       {"-nickname", "https://a:b@c/"},
       ""},
      {"an endpoint option without its value", {"-endpoint"}, {"-endpoint"}, ""},
  };
  for (const Case& c : cases) {
    Args given{"razuviz"}, passed{"razuviz"};
    given.insert(given.end(), c.given.begin(), c.given.end());
    passed.insert(passed.end(), c.passed.begin(), c.passed.end());
    ArgumentsHandoff handoff = withoutEndpointPasswords(given);
    EXPECT_EQ(handoff.args, passed) << c.why;
    EXPECT_EQ(handoff.password, c.password) << c.why;
  }
}

TEST(HandoffTest, NamesTheStopEventAndTheStopLine) {
  EXPECT_EQ(stopEventName(4242), "Local\\razuviz-stop-4242");
  EXPECT_TRUE(isStoppedMessage(stoppedMessage()));
  EXPECT_FALSE(isStoppedMessage("stopped on request by nobody"));
}

}  // namespace
