/*
 * Checks the update path against a source held in memory: a feed is fetched and verified, judged
 * against the running version, and the chosen download is written to disk. BytesSource stands in
 * for the network, recording what was asked and able to drop its size limit, so that the code
 * under test has to keep it. Failures come in two kinds, which the tests keep apart by their log
 * line: "refused" for content that fails a check, and "check failed" for an exchange that did not
 * work. The signed feed, its signatures and the key come from the fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "agent_update_fixture.h"
#include "format.h"
#include "temp_dir.h"
#include "update_check.h"
#include "update_wording.h"

namespace {

// Serves byte strings by URL in pieces of 7 bytes, and fails as the HTTP
// client does: 404 for a URL it lacks, "more than N bytes" past the limit.
class BytesSource : public UpdateSource {
 public:
  std::map<std::string, std::string> bodies;
  // Filled before the lookup, so a URL that ends in a 404 is listed too. The order of the entries
  // proves what was fetched first.
  std::vector<std::string> asked;
  bool keepsLimit = true;  // false: the sink alone keeps to maxBytes

  Status get(const ParsedURL& url, int64_t maxBytes,
             const std::function<Status(std::string_view)>& sink) override {
    asked.push_back(url.text);
    auto it = bodies.find(url.text);
    if (it == bodies.end()) return errorf("Get %q: 404 Not Found", url.text);
    std::string_view body = it->second;
    for (size_t at = 0; at < body.size(); at += 7) {
      std::string_view piece = body.substr(at, 7);
      // Tested before the piece is handed on, so the sink never sees a byte past the limit. With a
      // limit of 35 and a body of 36, five pieces pass, and the sixth fails at 35 + 1.
      // std::cmp_greater compares the unsigned sum with the signed limit without converting
      // either.
      if (keepsLimit && std::cmp_greater(at + piece.size(), maxBytes)) {
        return errorf("Get %q: more than %d bytes", url.text, maxBytes);
      }
      // An error from the sink ends the transfer. It is wrapped and not replaced, so that a
      // refusal raised in the sink is still reported as one by failureLine.
      if (Status taken = sink(piece); !taken) {
        return errorf("Get %q: %w", url.text, taken.error());
      }
    }
    return {};
  }
};

const std::string kFeedURL = "https://downloads.example/razuviz/update.json";

ParsedURL url(const std::string& text) {
  Result<ParsedURL> parsed = parseURL(text);
  EXPECT_TRUE(parsed.ok());
  return *parsed;
}

MinisignKey feedKey() { return *parseMinisignKey(kFeedPublicKey); }

BytesSource servingFeed(std::string_view json, std::string_view signature) {
  BytesSource source;
  source.bodies[kFeedURL] = json;
  source.bodies[kFeedURL + ".minisig"] = signature;
  return source;
}

TEST(UpdateCheck, ASignedFeedIsReadAfterItsSignature) {
  for (std::string_view signature : {kPrehashedSignature, kLegacySignature}) {
    BytesSource source = servingFeed(kFeedJSON, signature);
    Result<UpdateFeed> feed = fetchVerifiedFeed(source, url(kFeedURL), feedKey());
    ASSERT_TRUE(feed.ok()) << feed.error().message();
    EXPECT_EQ(feed->version, "0.2.0");
    // The signature must be asked for before the feed, and each just once.
    EXPECT_EQ(source.asked, (std::vector<std::string>{kFeedURL + ".minisig", kFeedURL}));
  }
}

TEST(UpdateCheck, AFeedThatFailsACheckIsRefused) {
  std::string json(kFeedJSON);
  std::string unsignedFeed = R"({"version": "9.0.0", "minimum_version": "0.1.0", "downloads": {}})";
  struct Case {
    BytesSource source;
    std::string line;
  };
  // Each body breaks one rule: a single added space, another key, a signature of one line, an
  // unsigned feed that promises a higher version, and two bodies one byte over their limits. The
  // oversized feed is reported by its size and not as a bad signature, so the limit comes first.
  // The array is not const because fetching records the URLs in the source.
  Case cases[] = {
      {servingFeed(json + " ", kPrehashedSignature),
       "update: refused " + kFeedURL + ": bad signature"},
      {servingFeed(json, kOtherKeySignature),
       "update: refused " + kFeedURL + ": not signed by this build's key"},
      {servingFeed(json, "x"),
       "update: refused " + kFeedURL + ": malformed signature: 1 lines, not 4"},
      {servingFeed(unsignedFeed, kPrehashedSignature),
       "update: refused " + kFeedURL + ": bad signature"},
      {servingFeed(std::string(kMaxFeedSize + 1, ' '), kPrehashedSignature),
       "update: refused " + kFeedURL + ": more than 65536 bytes"},
      {servingFeed(json, std::string(4097, '\n')),
       "update: refused " + kFeedURL + ".minisig: more than 4096 bytes"},
  };
  for (Case& c : cases) {
    Result<UpdateFeed> feed = fetchVerifiedFeed(c.source, url(kFeedURL), feedKey());
    ASSERT_FALSE(feed.ok()) << c.line;
    EXPECT_TRUE(isRefusal(feed.error()));
    EXPECT_EQ(failureLine(feed.error()), c.line);
  }
}

TEST(UpdateCheck, AFeedThatCannotBeReadIsACheckFailed) {
  BytesSource source = servingFeed(kFeedJSON, kPrehashedSignature);
  // Without its signature the exchange fails with a 404. That says nothing about the feed's
  // content, so it must not count as a refusal.
  source.bodies.erase(kFeedURL + ".minisig");
  Result<UpdateFeed> feed = fetchVerifiedFeed(source, url(kFeedURL), feedKey());
  ASSERT_FALSE(feed.ok());
  EXPECT_FALSE(isRefusal(feed.error()));
  EXPECT_EQ(failureLine(feed.error()),
            "update: check failed: Get \"" + kFeedURL + ".minisig\": 404 Not Found");
  // Nothing of the feed was asked for without its signature.
  EXPECT_EQ(source.asked.size(), 1u);
}

TEST(UpdateCheck, TheFeedJudgedAgainstTheRunningVersion) {
  UpdateFeed feed = *parseUpdateFeed(kFeedJSON);
  struct Case {
    std::string running;
    InstallKind kind;
    std::string outcome;  // the offer's version and URL, "newest" or the reason
  };
  // Versions compare by number and not as text, so 0.10.0 is newer than 0.2.0, and 0.2 equals
  // 0.2.0. The row for 0.2 also shows the order of the checks: the feed has no zip download, yet
  // the answer is "newest" and not an error.
  const Case cases[] = {
      {"0.1.0", InstallKind::setup, "0.2.0 https://downloads.example/razuviz-0.2.0-setup.exe"},
      {"0.1.5-testbuild", InstallKind::tarball,
       "0.2.0 https://downloads.example/razuviz-0.2.0-linux-x86_64.tar.gz"},
      {"0.2.0", InstallKind::setup, "newest"},
      {"0.2", InstallKind::zip, "newest"},
      {"0.10.0", InstallKind::setup, "version 0.2.0 is older than 0.10.0"},
      {"0.0.9", InstallKind::setup, "razuviz 0.0.9 is older than the feed's minimum 0.1.0"},
      {"0.1.0", InstallKind::deb, "no deb download"},
      {"0.1.0", InstallKind::zip, "no zip download"},
  };
  for (const Case& c : cases) {
    Result<std::optional<UpdateOffer>> judged = judgeFeed(feed, c.running, c.kind);
    std::string outcome = !judged.ok() ? judged.error().message()
                          : !judged->has_value()
                              ? "newest"
                              : (*judged)->version + " " + (*judged)->download.url;
    EXPECT_EQ(outcome, c.outcome) << c.running << " " << installKindName(c.kind);
  }
}

std::string readFile(const std::filesystem::path& path) {
  // Binary mode keeps Windows from translating line ends, which would make the bytes differ from
  // those served.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(UpdateCheck, ADownloadLandsWholeAndChecked) {
  UpdateFeed feed = *parseUpdateFeed(kFeedJSON);
  const FeedDownload& setup = feed.downloads.at("setup");
  TempDir dir;
  std::string path = (dir.path() / "razuviz-0.2.0-setup.exe").string();
  BytesSource source;
  source.bodies[setup.url] = kSetupBytes;
  Status done = downloadVerified(source, setup, path);
  ASSERT_TRUE(done.ok()) << done.error().message();
  EXPECT_EQ(readFile(path), kSetupBytes);
  // The ".part" name is used while the download is unfinished; on success only the final name may
  // remain.
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

TEST(UpdateCheck, ADownloadThatFailsACheckLeavesNothing) {
  UpdateFeed feed = *parseUpdateFeed(kFeedJSON);
  FeedDownload setup = feed.downloads.at("setup");
  std::string bytes(kSetupBytes);
  std::string changed = bytes;
  changed[3] = 'X';
  struct Case {
    std::string body;
    std::string line;
  };
  // The changed body keeps its 35 bytes, so only the SHA-256 can catch it. The others have the
  // wrong length: 20 bytes, 36 and 135.
  const Case cases[] = {
      {changed,
       format("update: refused %s: SHA-256 %s is not the announced %s", setup.url,
              "15f3834bc15e2bd4cc1aba67d5cd7d7c74b80d69b8141a159969b4b15f13f1e1", setup.sha256)},
      {bytes.substr(0, 20),
       format("update: refused %s: 20 bytes, not the announced 35", setup.url)},
      {bytes + "!", format("update: refused %s: more than 35 bytes", setup.url)},
      {bytes + std::string(100, '!'), format("update: refused %s: more than 35 bytes", setup.url)},
  };
  TempDir dir;
  std::string path = (dir.path() / "razuviz-0.2.0-setup.exe").string();
  for (const Case& c : cases) {
    // With the limit switched off, the source delivers everything without an error of its own, and
    // the download must stop the surplus itself. Both ways have to give the same line and leave
    // neither file behind.
    for (bool keepsLimit : {true, false}) {
      BytesSource source;
      source.bodies[setup.url] = c.body;
      source.keepsLimit = keepsLimit;
      Status done = downloadVerified(source, setup, path);
      ASSERT_FALSE(done.ok()) << c.line;
      EXPECT_EQ(failureLine(done.error()), c.line);
      EXPECT_FALSE(std::filesystem::exists(path)) << c.line;
      EXPECT_FALSE(std::filesystem::exists(path + ".part")) << c.line;
    }
  }
  // A failed exchange, too; and an earlier file at the path stays as it was.
  { std::ofstream(path, std::ios::binary) << "the old one"; }
  BytesSource empty;
  Status done = downloadVerified(empty, setup, path);
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(failureLine(done.error()),
            format("update: check failed: Get %q: 404 Not Found", setup.url));
  // The old file survives because a failed download never touches the final path.
  EXPECT_EQ(readFile(path), "the old one");
  EXPECT_FALSE(std::filesystem::exists(path + ".part"));
}

}  // namespace
