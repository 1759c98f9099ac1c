#include <gtest/gtest.h>

#include <string>

#include "agent_update_fixture.h"
#include "update_feed.h"

namespace {

const std::string kDigest(64, 'a');

// A feed of the release's form with `setup` as its one download.
std::string feedWith(const std::string& setup, const std::string& rest = "") {
  return R"({"version": "0.2.0", "minimum_version": "0.1.0", )" + rest +
         R"("downloads": {"setup": )" + setup + "}}";
}

std::string download(const std::string& url, const std::string& size, const std::string& sha) {
  return R"({"url": )" + url + R"(, "size": )" + size + R"(, "sha256": )" + sha + "}";
}

TEST(UpdateFeed, TheReleasesFeedReads) {
  Result<UpdateFeed> feed = parseUpdateFeed(kFeedJSON);
  ASSERT_TRUE(feed.ok()) << feed.error().message();
  EXPECT_EQ(feed->version, "0.2.0");
  EXPECT_EQ(feed->minimumVersion, "0.1.0");
  ASSERT_EQ(feed->downloads.size(), 2u);
  const FeedDownload& setup = feed->downloads.at("setup");
  EXPECT_EQ(setup.url, "https://downloads.example/razuviz-0.2.0-setup.exe");
  EXPECT_EQ(setup.size, 35);
  EXPECT_EQ(setup.sha256, "1d3876a39c2e0014c3675b4a054dbd62f12bba594e66e88a8c62d4ccd8e9cb6c");
  EXPECT_EQ(feed->downloads.at("tarball").size, 22);
}

TEST(UpdateFeed, EscapesAndUnknownKeysOfAnyDepth) {
  std::string setup =
      download(R"("http:\/\/h.example\/a")", "9007199254740993", '"' + kDigest + '"');
  std::string json =
      R"({"version": "0.2.0", "minimum_version": "0.1.0", )"
      R"("notes": [{"x": [1, "]}"]}, -1.5e3, true, null], "more": {"a": {"b": {"c": {}}}}, )"
      R"("downloads": {"s\u00e9tup\ud83d\ude00\"\\\n\ud800": )" +
      setup + "}}";
  Result<UpdateFeed> feed = parseUpdateFeed(json);
  ASSERT_TRUE(feed.ok()) << feed.error().message();
  ASSERT_EQ(feed->downloads.size(), 1u);
  // A lone surrogate is U+FFFD.
  EXPECT_EQ(feed->downloads.begin()->first, "s\xc3\xa9tup\xf0\x9f\x98\x80\"\\\n\xef\xbf\xbd");
  EXPECT_EQ(feed->downloads.begin()->second.url, "http://h.example/a");
  EXPECT_EQ(feed->downloads.begin()->second.size, 9007199254740993);
}

TEST(UpdateFeed, AMissingOrWrongFieldFailsNamingIt) {
  const std::string good = download(R"("https://h.example/s.exe")", "10", '"' + kDigest + '"');
  struct Case {
    std::string json;
    std::string message;
  };
  const Case cases[] = {
      {"", "invalid feed: unexpected end of JSON input"},
      {"[1]", "invalid feed: not a JSON object"},
      {R"({"minimum_version": "0.1.0", "downloads": {}})", "invalid feed: version: missing"},
      {R"({"version": 2, "minimum_version": "0.1.0", "downloads": {}})",
       "invalid feed: version: not a string"},
      {R"({"version": "two", "minimum_version": "0.1.0", "downloads": {}})",
       "invalid feed: version: \"two\" is not a version"},
      {R"({"version": "0.2.0", "downloads": {}})", "invalid feed: minimum_version: missing"},
      {R"({"version": "0.2.0", "minimum_version": "0.1.0"})", "invalid feed: downloads: missing"},
      {R"({"version": "0.2.0", "minimum_version": "0.1.0", "downloads": []})",
       "invalid feed: downloads: not an object"},
      {feedWith("\"x\""), "invalid feed: downloads.setup: not an object"},
      {feedWith(R"({"size": 10, "sha256": ")" + kDigest + "\"}"),
       "invalid feed: downloads.setup.url: missing"},
      {feedWith(download(R"("ftp://h.example/s")", "10", '"' + kDigest + '"')),
       "invalid feed: downloads.setup.url: \"ftp://h.example/s\" is not an http or https URL"},
      {feedWith(download(R"("https://u:secret@/s")", "10", '"' + kDigest + '"')),
       "invalid feed: downloads.setup.url: \"https://u:***@/s\" is not an http or https URL"},
      {feedWith(download(R"("https://h.example/s")", "\"10\"", '"' + kDigest + '"')),
       "invalid feed: downloads.setup.size: not an integer"},
      {feedWith(download(R"("https://h.example/s")", "1.5", '"' + kDigest + '"')),
       "invalid feed: downloads.setup.size: not an integer"},
      {feedWith(download(R"("https://h.example/s")", "1e3", '"' + kDigest + '"')),
       "invalid feed: downloads.setup.size: not an integer"},
      {feedWith(download(R"("https://h.example/s")", "99999999999999999999", '"' + kDigest + '"')),
       "invalid feed: downloads.setup.size: not an integer"},
      {feedWith(download(R"("https://h.example/s")", "0", '"' + kDigest + '"')),
       "invalid feed: downloads.setup.size: 0 is not more than 0"},
      {feedWith(download(R"("https://h.example/s")", "10", "\"abc\"")),
       "invalid feed: downloads.setup.sha256: \"abc\" is not 64 lower-case hex digits"},
      {feedWith(download(R"("https://h.example/s")", "10", '"' + std::string(64, 'A') + '"')),
       "invalid feed: downloads.setup.sha256: \"" + std::string(64, 'A') +
           "\" is not 64 lower-case hex digits"},
      {feedWith(download(R"("https://h.example/s")", "10", "null")),
       "invalid feed: downloads.setup.sha256: not a string"},
      {feedWith(good) + "x", "invalid feed: invalid character 'x' after top-level value"},
  };
  for (const Case& c : cases) {
    Result<UpdateFeed> feed = parseUpdateFeed(c.json);
    ASSERT_FALSE(feed.ok()) << c.json;
    EXPECT_EQ(feed.error().message(), c.message) << c.json;
  }
  EXPECT_TRUE(parseUpdateFeed(feedWith(good)).ok());
}

TEST(UpdateFeed, AFeedPastItsLimitIsNotRead) {
  std::string json = feedWith(download(R"("https://h.example/s")", "10", '"' + kDigest + '"'));
  std::string padded = json.substr(0, json.size() - 1) + R"(, "pad": ")";
  padded += std::string(kMaxFeedSize - padded.size() - 2, 'p') + "\"}";
  ASSERT_EQ(padded.size(), size_t{kMaxFeedSize});
  EXPECT_TRUE(parseUpdateFeed(padded).ok());
  Result<UpdateFeed> feed = parseUpdateFeed(padded + " ");
  ASSERT_FALSE(feed.ok());
  EXPECT_EQ(feed.error().message(), "invalid feed: more than 65536 bytes");
}

}  // namespace
