/*
 * Fetches the signed update feed, decides whether it offers this installation anything, and brings
 * the download to disk. The steps feed each other: fetchVerifiedFeed yields the UpdateFeed,
 * judgeFeed picks one FeedDownload from it, and downloadVerified holds the arriving bytes to the
 * size and SHA-256 named there. Trust thus runs from the minisign key through the feed to the
 * file. What arrived but failed a check becomes a refusal, while transport errors pass through
 * unchanged.
 */
#include "update_check.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "format.h"
#include "platform.h"
#include "sha256.h"
#include "versions.h"

namespace {

constexpr std::string_view kRefused = "refused ";

std::string moreThan(int64_t bytes) { return format("more than %d bytes", bytes); }

// A body past its limit is refused: the source's error names the limit as
// the sink's does, `Get "<url>": more than <n> bytes`.
Error refusedIfTooLong(const ParsedURL& url, int64_t maxBytes, const Error& error) {
  // The limit is recognised by the end of the message alone, so this text must stay the same as
  // the one the sinks and the source use; otherwise an oversized body would be reported as a
  // reading error.
  if (error.message().ends_with(": " + moreThan(maxBytes))) return refusal(url, moreThan(maxBytes));
  return error;
}

// The body at `url`, at most maxBytes of it.
Result<std::string> fetchBounded(UpdateSource& source, const ParsedURL& url, int64_t maxBytes) {
  std::string body;
  Status got = source.get(url, maxBytes, [&](std::string_view piece) -> Status {
    // Compares with the room left instead of adding to the size. The body never exceeds maxBytes,
    // so the difference is not negative, and std::cmp_greater compares the unsigned size with it
    // correctly.
    if (std::cmp_greater(piece.size(), maxBytes - static_cast<int64_t>(body.size()))) {
      return Error(moreThan(maxBytes));
    }
    body.append(piece);
    return {};
  });
  if (!got) return refusedIfTooLong(url, maxBytes, got.error());
  return body;
}

// The feed's URL with ".minisig" after its path and query, before any fragment.
Result<ParsedURL> signatureURL(const ParsedURL& feed) {
  std::string text =
      feed.text.substr(0, feed.hasFragment ? feed.text.find('#') : std::string::npos);
  return parseURL(text + ".minisig");
}

// Going through u8string makes the path read as UTF-8 on every platform; a plain std::string would
// be taken in the system's code page on Windows.
std::filesystem::path nativePath(const std::string& utf8) {
  return {std::u8string(utf8.begin(), utf8.end())};
}

Status checkArrived(const ParsedURL& url, const FeedDownload& download, int64_t received,
                    SHA256& hash) {
  // The size comes first, so a download that was cut short is reported as such and not as a wrong
  // digest.
  if (received != download.size) {
    return refusal(url, format("%d bytes, not the announced %d", received, download.size));
  }
  std::string digest = hash.hexDigest();
  if (digest != download.sha256) {
    return refusal(url, format("SHA-256 %s is not the announced %s", digest, download.sha256));
  }
  return {};
}

// The download written to `part` as it arrives, then checked.
Status writeVerified(UpdateSource& source, const ParsedURL& url, const FeedDownload& download,
                     const std::string& part) {
  // Truncating discards whatever an interrupted earlier attempt left in the part file.
  std::ofstream out(nativePath(part), std::ios::binary | std::ios::trunc);
  if (!out) return errorf("create %s: %s", part, std::generic_category().message(errno));
  SHA256 hash;
  int64_t received = 0;
  Status got = source.get(url, download.size, [&](std::string_view piece) -> Status {
    if (std::cmp_greater(piece.size(), download.size - received)) {
      return Error(moreThan(download.size));
    }
    received += static_cast<int64_t>(piece.size());
    hash.add(piece);
    // The hash covers the bytes as received, not as stored, so a failed write has to end the
    // download here; the digest would not show it.
    if (!out.write(piece.data(), static_cast<std::streamsize>(piece.size()))) {
      return errorf("write %s: the bytes could not be written", part);
    }
    return {};
  });
  if (!got) return refusedIfTooLong(url, download.size, got.error());
  // Buffered bytes may reach the file only now, so a full disk can first show at this point,
  // before the caller renames the file.
  if (!out.flush()) return errorf("write %s: the bytes could not be written", part);
  out.close();
  return checkArrived(url, download, received, hash);
}

}  // namespace

std::string_view installKindName(InstallKind kind) {
  switch (kind) {
    case InstallKind::setup:
      return "setup";
    case InstallKind::zip:
      return "zip";
    case InstallKind::tarball:
      return "tarball";
    case InstallKind::deb:
      return "deb";
  }
  // Reached only by a value outside the enumerators; every named kind returns above.
  return "setup";
}

Error refusal(const ParsedURL& url, std::string_view reason) {
  return errorf("%s%s: %s", kRefused, redactPassword(url.text), reason);
}

// Tells a refusal by its prefix, so text put in front of the message makes it an ordinary error.
bool isRefusal(const Error& error) { return error.message().starts_with(kRefused); }

Result<UpdateFeed> fetchVerifiedFeed(UpdateSource& source, const ParsedURL& feed,
                                     const MinisignKey& key) {
  Result<ParsedURL> sigURL = signatureURL(feed);
  if (!sigURL) return sigURL.error();
  Result<std::string> signature = fetchBounded(source, *sigURL, kMaxSignatureSize);
  if (!signature) return signature.error();
  Result<std::string> body = fetchBounded(source, feed, kMaxFeedSize);
  if (!body) return body.error();
  // Nothing of the feed is read before its signature holds.
  if (Status verified = verifyMinisign(key, *body, *signature); !verified) {
    return refusal(feed, verified.error().message());
  }
  Result<UpdateFeed> parsed = parseUpdateFeed(*body);
  if (!parsed) return refusal(feed, parsed.error().message());
  return parsed;
}

Result<std::optional<UpdateOffer>> judgeFeed(const UpdateFeed& feed, std::string_view running,
                                             InstallKind kind) {
  // The sign is the feed's version against the running one: positive means the feed is newer. An
  // equal version returns before the minimum and the downloads are looked at, so a feed lacking
  // this kind still counts as up to date.
  std::optional<int> order = compareVersions(feed.version, running);
  if (!order)
    return errorf("razuviz %s is not a version to compare with %s", running, feed.version);
  if (*order == 0) return std::optional<UpdateOffer>();
  if (*order < 0) return errorf("version %s is older than %s", feed.version, running);
  // A minimum that cannot be compared counts as not met. For example, 1.2.0 running with a feed at
  // 1.4.0 and a minimum of 1.3.0 fails here, although the feed is newer.
  if (compareVersions(running, feed.minimumVersion).value_or(-1) < 0) {
    return errorf("razuviz %s is older than the feed's minimum %s", running, feed.minimumVersion);
  }
  auto download = feed.downloads.find(std::string(installKindName(kind)));
  if (download == feed.downloads.end()) return errorf("no %s download", installKindName(kind));
  return std::optional<UpdateOffer>(UpdateOffer{feed.version, download->second});
}

Status downloadVerified(UpdateSource& source, const FeedDownload& download,
                        const std::string& path) {
  Result<ParsedURL> url = parseURL(download.url);
  if (!url) return url.error();
  std::string part = path + ".part";
  Status written = writeVerified(source, *url, download, part);
  // The rename comes only after the checks have passed, so `path` never receives unchecked bytes.
  // Its own failure lands in `written` as well and leads to the same removal below.
  if (written) written = platform::renameFile(part, path);
  // No part file stays behind: the next check starts afresh.
  if (!written) (void)platform::removeFile(part);
  return written;
}
