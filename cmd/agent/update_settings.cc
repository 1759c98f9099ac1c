/*
 * Turns the build's two macros and the environment into an UpdateSettings, or into the first error
 * met. The key is read first, then the feed URL, then the timeout, so a build without a key fails
 * before either variable is looked at. A feed named in the environment and the built-in one pass
 * through the same checks.
 */
#include "update_settings.h"

#include <utility>

#include "format.h"

#ifndef RAZUVIZ_BUILT_IN_UPDATE_FEED
#error "cmake/AgentCore.cmake defines RAZUVIZ_BUILT_IN_UPDATE_FEED from RAZUVIZ_UPDATE_FEED"
#endif
#ifndef RAZUVIZ_BUILT_IN_UPDATE_KEY
#error "cmake/AgentCore.cmake defines RAZUVIZ_BUILT_IN_UPDATE_KEY from RAZUVIZ_UPDATE_KEY"
#endif

namespace {

// A variable set to nothing counts as unset: an empty RAZUVIZ_UPDATE_FEED leaves the built-in feed
// in place.
std::optional<std::string> setVariable(const EnvLookup& env, std::string_view name) {
  std::optional<std::string> value = env(std::string(name));
  if (value && value->empty()) return std::nullopt;
  return value;
}

Result<ParsedURL> feedURL(const EnvLookup& env, std::string_view builtIn) {
  std::optional<std::string> chosen = setVariable(env, kUpdateFeedVariable);
  // A view into `chosen`, which has to live until the last use of `text`, in the error below.
  std::string_view text = chosen ? std::string_view(*chosen) : builtIn;
  std::string_view from =
      chosen ? kUpdateFeedVariable : std::string_view("the built-in update feed");
  Result<ParsedURL> url = parseURL(text);
  if (!url) return errorf("%s: %w", from, url.error());
  if ((url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
    return errorf("%s: %q is not an http or https URL", from, redactPassword(text));
  }
  return url;
}

Result<std::optional<Duration>> timeout(const EnvLookup& env) {
  std::optional<std::string> text = setVariable(env, kUpdateTimeoutVariable);
  // Success holding an empty optional: no limit was asked for, which is not an error.
  if (!text) return std::optional<Duration>();
  std::optional<Duration> parsed = parseDuration(*text);
  // Zero is refused like unreadable text, so "0s" does not switch the limit off.
  if (!parsed || *parsed <= Duration::zero()) {
    return errorf("%s: %q is not a duration above 0s", kUpdateTimeoutVariable, *text);
  }
  return parsed;
}

}  // namespace

std::string_view builtInUpdateFeed() { return RAZUVIZ_BUILT_IN_UPDATE_FEED; }

std::string_view builtInUpdateKey() { return RAZUVIZ_BUILT_IN_UPDATE_KEY; }

Result<UpdateSettings> readUpdateSettings(const EnvLookup& env) {
  return readUpdateSettings(env, builtInUpdateFeed(), builtInUpdateKey());
}

Result<UpdateSettings> readUpdateSettings(const EnvLookup& env, std::string_view builtInFeed,
                                          std::string_view builtInKey) {
  if (builtInKey.empty()) return Error("this build has no update key: no update checks");
  Result<MinisignKey> key = parseMinisignKey(builtInKey);
  if (!key) return errorf("the built-in update key: %w", key.error());
  Result<ParsedURL> feed = feedURL(env, builtInFeed);
  if (!feed) return feed.error();
  Result<std::optional<Duration>> limit = timeout(env);
  if (!limit) return limit.error();
  return UpdateSettings{std::move(*feed), *key, *limit};
}
