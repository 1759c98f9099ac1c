#include "handoff.h"

#include <gtest/gtest.h>

#include <string>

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

TEST(HandoffTest, NamesTheStopEventAndTheStopLine) {
  EXPECT_EQ(stopEventName(4242), "Local\\razuviz-stop-4242");
  EXPECT_TRUE(isStoppedMessage(stoppedMessage()));
  EXPECT_FALSE(isStoppedMessage("stopped on request by nobody"));
}

}  // namespace
