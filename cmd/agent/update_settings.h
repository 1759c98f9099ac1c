// What a build knows of its updates: the feed's URL and the public key that
// signs it, both built in (RAZUVIZ_UPDATE_FEED, RAZUVIZ_UPDATE_KEY in CMake).
// The environment may name another feed (a test's server, a mirror); the key
// stays the build's own, so that only its release's feeds are taken.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "duration.h"
#include "env.h"
#include "error.h"
#include "feed_signature.h"
#include "url.h"

inline constexpr std::string_view kUpdateFeedVariable = "RAZUVIZ_UPDATE_FEED";
inline constexpr std::string_view kUpdateTimeoutVariable = "RAZUVIZ_UPDATE_TIMEOUT";

// The built-in feed URL and key text.
std::string_view builtInUpdateFeed();
std::string_view builtInUpdateKey();

struct UpdateSettings {
  ParsedURL feed;
  MinisignKey key;
  // The exchange time limit of a check; nullopt: the HTTP client's own.
  std::optional<Duration> timeout;
};

// The feed from RAZUVIZ_UPDATE_FEED when set and not empty, else the built-in
// one; the timeout from RAZUVIZ_UPDATE_TIMEOUT ("3s"). Fails naming the
// variable or setting that does not read ("RAZUVIZ_UPDATE_TIMEOUT: invalid
// duration \"x\""), or when the build has no key.
Result<UpdateSettings> readUpdateSettings(const EnvLookup& env);
// The same over another build's feed and key text (tests).
Result<UpdateSettings> readUpdateSettings(const EnvLookup& env, std::string_view builtInFeed,
                                          std::string_view builtInKey);
