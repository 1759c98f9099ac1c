// The agents' reader of the update feed on any bytes: a feed or a reason,
// never a crash; what it takes keeps to the feed's rules.
#include <string>

#include "fuzz_input.h"
#include "update_feed.h"
#include "url.h"
#include "versions.h"

namespace {

bool isLowerHex(const std::string& text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

// NOLINTNEXTLINE(readability-identifier-naming): the name libFuzzer calls.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Result<UpdateFeed> feed = parseUpdateFeed(asText(data, size));
  if (!feed) {
    require(feed.error().message().starts_with("invalid feed: "));
    return 0;
  }
  require(size <= kMaxFeedSize);
  require(compareVersions(feed->version, feed->minimumVersion).has_value());
  for (const auto& [kind, download] : feed->downloads) {
    require(download.size > 0);
    require(download.sha256.size() == 64 && isLowerHex(download.sha256));
    Result<ParsedURL> url = parseURL(download.url);
    require(url && (url->scheme == "http" || url->scheme == "https") && !url->host.empty());
  }
  return 0;
}
