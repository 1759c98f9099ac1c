// The update feed, update.json: the newest release's version, the oldest
// running version that may update from it, and its downloads by kind
// ("setup", "zip", "tarball", "deb"), each with its size and SHA-256.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "error.h"

// The most of a feed that an agent reads.
inline constexpr int64_t kMaxFeedSize = int64_t{64} * 1024;

struct FeedDownload {
  std::string url;     // http or https
  int64_t size = 0;    // bytes, more than 0
  std::string sha256;  // 64 lower-case hex digits
};

struct UpdateFeed {
  std::string version, minimumVersion;
  std::map<std::string, FeedDownload> downloads;
};

// One JSON object of at most kMaxFeedSize bytes; keys it does not know are
// ignored. A field missing or of another type fails the feed with a message
// naming it ("downloads.setup.size: missing").
Result<UpdateFeed> parseUpdateFeed(std::string_view json);
