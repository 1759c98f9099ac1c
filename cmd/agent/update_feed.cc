/*
 * Turns the feed's JSON into an UpdateFeed or an error naming the first field at fault.
 * parseUpdateFeed checks the size and syntax, builds a tree of FeedValue, and has versionField and
 * readDownloads take the known fields from it through member. The results are copied out, since
 * the tree lasts only for the call. One bad field fails the whole feed, so callers never see a
 * partly read one.
 */
#include "update_feed.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

#include "feed_value.h"
#include "format.h"
#include "json_scanner.h"
#include "url.h"
#include "versions.h"

namespace {

Error fieldError(const std::string& field, std::string_view what) {
  return errorf("invalid feed: %s: %s", field, what);
}

// The pointer returned leads into `object` and is valid only as long as that is. An empty path
// marks the top level, which gives "version" in errors, where a nested field reads
// "downloads.setup.size".
Result<const FeedValue*> member(const FeedValue& object, const std::string& path,
                                std::string_view key, FeedValue::Kind kind) {
  std::string field = path.empty() ? std::string(key) : format("%s.%s", path, key);
  auto it = object.members.find(std::string(key));
  if (it == object.members.end()) return fieldError(field, "missing");
  if (it->second.kind != kind) {
    return fieldError(field, format("not %s", feedKindName(kind)));
  }
  return &it->second;
}

Result<std::string> versionField(const FeedValue& feed, std::string_view key) {
  Result<const FeedValue*> value = member(feed, "", key, FeedValue::Kind::kString);
  if (!value) return value.error();
  const std::string& text = (*value)->text;
  // Comparing the text with itself is a test of its form: no order comes back when it does not
  // read as a version.
  if (!compareVersions(text, text))
    return fieldError(std::string(key), format("%q is not a version", text));
  return text;
}

// Upper-case digits are refused because the digest is later compared as text with
// SHA256::hexDigest, which writes lower case.
bool isHexDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

Status checkDownloadURL(const std::string& field, const std::string& text) {
  Result<ParsedURL> url = parseURL(text);
  if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty()) {
    // The text comes from the feed and may hold a password, which must not reach the log with the
    // error.
    return fieldError(field, format("%q is not an http or https URL", redactPassword(text)));
  }
  return {};
}

Result<FeedDownload> readDownload(const FeedValue& value, const std::string& path) {
  Result<const FeedValue*> url = member(value, path, "url", FeedValue::Kind::kString);
  if (!url) return url.error();
  Result<const FeedValue*> size = member(value, path, "size", FeedValue::Kind::kInteger);
  if (!size) return size.error();
  Result<const FeedValue*> sha256 = member(value, path, "sha256", FeedValue::Kind::kString);
  if (!sha256) return sha256.error();
  // The values are judged only after all three members were found with the right type, so a
  // missing sha256 is reported before a bad URL.
  if (Status status = checkDownloadURL(path + ".url", (*url)->text); !status) return status.error();
  if ((*size)->integer <= 0) {
    return fieldError(path + ".size", format("%d is not more than 0", (*size)->integer));
  }
  if (!isHexDigest((*sha256)->text)) {
    return fieldError(path + ".sha256",
                      format("%q is not 64 lower-case hex digits", (*sha256)->text));
  }
  return FeedDownload{(*url)->text, (*size)->integer, (*sha256)->text};
}

Result<std::map<std::string, FeedDownload>> readDownloads(const FeedValue& feed) {
  Result<const FeedValue*> downloads = member(feed, "", "downloads", FeedValue::Kind::kObject);
  if (!downloads) return downloads.error();
  std::map<std::string, FeedDownload> read;
  // Kinds that no InstallKind names are checked as strictly as the rest: a faulty entry under an
  // unknown kind fails the feed for every installation.
  for (const auto& [kind, value] : (*downloads)->members) {
    std::string path = format("downloads.%s", kind);
    if (value.kind != FeedValue::Kind::kObject) return fieldError(path, "not an object");
    Result<FeedDownload> download = readDownload(value, path);
    if (!download) return download.error();
    read.emplace(kind, std::move(*download));
  }
  return read;
}

}  // namespace

Result<UpdateFeed> parseUpdateFeed(std::string_view json) {
  // Tested before any parsing, so the work on a feed is bounded; exactly 65,536 bytes still pass.
  if (std::cmp_greater(json.size(), kMaxFeedSize)) {
    return errorf("invalid feed: more than %d bytes", kMaxFeedSize);
  }
  // readFeedValue returns a value with no way to report an error, so the syntax has to be settled
  // before it is called.
  if (Status checked = checkJSON(json); !checked)
    return errorf("invalid feed: %w", checked.error());
  FeedValue feed = readFeedValue(json);
  if (feed.kind != FeedValue::Kind::kObject) return Error("invalid feed: not a JSON object");
  Result<std::string> version = versionField(feed, "version");
  if (!version) return version.error();
  Result<std::string> minimum = versionField(feed, "minimum_version");
  if (!minimum) return minimum.error();
  Result<std::map<std::string, FeedDownload>> downloads = readDownloads(feed);
  if (!downloads) return downloads.error();
  return UpdateFeed{std::move(*version), std::move(*minimum), std::move(*downloads)};
}
