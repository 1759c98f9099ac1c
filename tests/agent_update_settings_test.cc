#include <gtest/gtest.h>

#include <string>

#include "agent_update_fixture.h"
#include "fake_env.h"
#include "update_settings.h"

namespace {

const std::string kBuiltIn = "https://downloads.brindlemoor.invalid/razuviz/update.json";

TEST(UpdateSettings, TheBuiltInFeedUnlessTheEnvironmentNamesAnother) {
  struct Case {
    Env env;
    std::string feed;
  };
  const Case cases[] = {
      {{}, kBuiltIn},
      {{{"RAZUVIZ_UPDATE_FEED", ""}}, kBuiltIn},
      {{{"RAZUVIZ_UPDATE_FEED", "http://127.0.0.1:8123/update.json"}},
       "http://127.0.0.1:8123/update.json"},
  };
  for (const Case& c : cases) {
    Result<UpdateSettings> settings = readUpdateSettings(lookupIn(c.env), kBuiltIn, kFeedPublicKey);
    ASSERT_TRUE(settings.ok()) << settings.error().message();
    EXPECT_EQ(settings->feed.text, c.feed);
    EXPECT_EQ(settings->key.id, parseMinisignKey(kFeedPublicKey)->id);
    EXPECT_EQ(settings->timeout, std::nullopt);
  }
}

TEST(UpdateSettings, TheTimeoutReadsAsADuration) {
  Env env{{"RAZUVIZ_UPDATE_TIMEOUT", "1m3s"}};
  Result<UpdateSettings> settings = readUpdateSettings(lookupIn(env), kBuiltIn, kFeedPublicKey);
  ASSERT_TRUE(settings.ok()) << settings.error().message();
  EXPECT_EQ(settings->timeout, 63 * kSecond);
}

TEST(UpdateSettings, WhatDoesNotReadIsNamed) {
  struct Case {
    Env env;
    std::string key;
    std::string message;
  };
  const Case cases[] = {
      {{{"RAZUVIZ_UPDATE_TIMEOUT", "3"}},
       std::string(kFeedPublicKey),
       "RAZUVIZ_UPDATE_TIMEOUT: \"3\" is not a duration above 0s"},
      {{{"RAZUVIZ_UPDATE_TIMEOUT", "0s"}},
       std::string(kFeedPublicKey),
       "RAZUVIZ_UPDATE_TIMEOUT: \"0s\" is not a duration above 0s"},
      {{{"RAZUVIZ_UPDATE_FEED", "ftp://h.example/update.json"}},
       std::string(kFeedPublicKey),
       "RAZUVIZ_UPDATE_FEED: \"ftp://h.example/update.json\" is not an http or https URL"},
      {{{"RAZUVIZ_UPDATE_FEED", "update.json"}},
       std::string(kFeedPublicKey),
       "RAZUVIZ_UPDATE_FEED: \"update.json\" is not an http or https URL"},
      {{}, "", "this build has no update key: no update checks"},
      {{}, "RWxyz", "the built-in update key: malformed public key: not 42 bytes of base64"},
  };
  for (const Case& c : cases) {
    Result<UpdateSettings> settings = readUpdateSettings(lookupIn(c.env), kBuiltIn, c.key);
    ASSERT_FALSE(settings.ok()) << c.message;
    EXPECT_EQ(settings.error().message(), c.message);
  }
}

TEST(UpdateSettings, TheBuildsOwnFeedAndKeyAreBuiltIn) {
  EXPECT_FALSE(builtInUpdateFeed().empty());
  // Every build has a key: a release's, or its build folder's own throwaway one.
  Result<MinisignKey> key = parseMinisignKey(builtInUpdateKey());
  EXPECT_TRUE(key.ok()) << key.error().message();
  Env env;
  EXPECT_EQ(readUpdateSettings(lookupIn(env))->feed.text, builtInUpdateFeed());
}

}  // namespace
