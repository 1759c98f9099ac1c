// One check of the update feed: the signed feed read and verified, judged
// against the running version, and a download fetched and verified.
//
// A feed or download that arrived but failed a check is refused: the error's
// message is then `refused <url>: <reason>` (isRefusal) and the agent logs
// "update: " before it (failureLine in update_wording.h). Any other error is
// one of reading it (`Get "<url>": ...`), logged by checkFailedLine.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error.h"
#include "feed_signature.h"
#include "update_feed.h"
#include "url.h"

// How this copy of razuviz was installed; the feed's download key is the name,
// so the constants are spelled as the feed's keys.
// NOLINTNEXTLINE(readability-identifier-naming)
enum class InstallKind { setup, zip, tarball, deb };

std::string_view installKindName(InstallKind kind);

// Where the feed and downloads come from: HTTP (update_source_http.h), or the
// byte strings of a test.
class UpdateSource {
 public:
  virtual ~UpdateSource() = default;
  // The body at `url`, handed to `sink` piece by piece; more than maxBytes of
  // it fails with `Get "<url>": more than <maxBytes> bytes`, as does an
  // error of `sink` (`Get "<url>": <sink's error>`).
  virtual Status get(const ParsedURL& url, int64_t maxBytes,
                     const std::function<Status(std::string_view)>& sink) = 0;
};

// `refused <url>: <reason>`, the URL's password as ***.
Error refusal(const ParsedURL& url, std::string_view reason);
bool isRefusal(const Error& error);

// The signature at `<feed url>.minisig` (at most kMaxSignatureSize) first,
// then the feed (at most kMaxFeedSize), verified with `key` before any of it
// is parsed. Refusals: the signature's reasons, `more than <n> bytes`, the
// feed's parse errors.
Result<UpdateFeed> fetchVerifiedFeed(UpdateSource& source, const ParsedURL& feed,
                                     const MinisignKey& key);

struct UpdateOffer {
  std::string version;
  FeedDownload download;
};

// The feed's version and download when it is newer than `running`; nullopt
// when it is the same (up to date). Fails with a reason alone (the agent logs
// refusedLine(feed url, reason)): "version <v> is older than <running>", "razuviz <running> is
// older than the feed's minimum <m>" or "no <kind> download".
Result<std::optional<UpdateOffer>> judgeFeed(const UpdateFeed& feed, std::string_view running,
                                             InstallKind kind);

// The download streamed to `path + ".part"` (at most its announced size),
// its size and SHA-256 checked, then renamed to `path`; on any failure the
// part file is removed and `path` is left as it was. Refusals:
// `SHA-256 <got> is not the announced <want>`, `<n> bytes, not the announced
// <size>`, `more than <size> bytes`.
Status downloadVerified(UpdateSource& source, const FeedDownload& download,
                        const std::string& path);
