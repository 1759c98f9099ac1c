// Parsing endpoints, resolving redirect targets, and keeping passwords out of sight.
#include "url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(URLTest, ParsesTheParts) {
  Result<ParsedURL> url = parseURL("HTTPS://us%40er:p%3Ass@Scores.Test:8443/api/../upload?x=1");
  ASSERT_TRUE(url.ok()) << url.error().message();
  EXPECT_EQ(url->text, "HTTPS://us%40er:p%3Ass@Scores.Test:8443/api/../upload?x=1");
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->host, "Scores.Test");
  EXPECT_EQ(url->port, "8443");
  EXPECT_TRUE(url->hasUser);
  EXPECT_EQ(url->user, "us@er");
  EXPECT_EQ(url->password, "p:ss");
  // What goes on the wire keeps the path as written but no credentials.
  EXPECT_EQ(requestTarget(*url), "https://Scores.Test:8443/api/../upload?x=1");

  Result<ParsedURL> plain = parseURL("http://[::1]/x#frag");
  ASSERT_TRUE(plain.ok());
  EXPECT_FALSE(plain->hasUser);
  EXPECT_EQ(plain->host, "[::1]");
  EXPECT_EQ(plain->port, "");
  EXPECT_EQ(requestTarget(*plain), "http://[::1]/x");

  Result<ParsedURL> userOnly = parseURL("http://user@h/");
  ASSERT_TRUE(userOnly.ok());
  EXPECT_TRUE(userOnly->hasUser);
  EXPECT_EQ(userOnly->password, "");
}

TEST(URLTest, UnknownSchemesParseSoTheExchangeCanNameThem) {
  Result<ParsedURL> url = parseURL("ftp://h/x");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->scheme, "ftp");
}

TEST(URLTest, MalformedURLErrorHidesThePassword) {
  Result<ParsedURL> url = parseURL("http://me:secret@h:99999/x");
  ASSERT_FALSE(url.ok());
  EXPECT_EQ(url.error().message(),
            "parse \"http://me:***@h:99999/x\": Port number was not a decimal number between 0 "
            "and 65535");
}

TEST(URLTest, ReferencesWithoutSchemeParseWithAnEmptyScheme) {
  for (const char* text : {"", "/api/upload", "scores.test/api/upload", "1http://h/x"}) {
    Result<ParsedURL> url = parseURL(text);
    ASSERT_TRUE(url.ok()) << text;
    EXPECT_EQ(url->scheme, "") << text;
    EXPECT_EQ(url->host, "") << text;
    EXPECT_EQ(url->text, text);
  }
}

TEST(URLTest, RedactsOnlyThePassword) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"https://u:p@h/x", "https://u:***@h/x"},
           {"https://u:p:q@h:1/x?y#z", "https://u:***@h:1/x?y#z"},
           {"https://:p@h", "https://:***@h"},
           {"https://u@h/a:b@c", "https://u@h/a:b@c"},
           {"https://h/path?u:p@x", "https://h/path?u:p@x"},
           {"https://u:p@x@h/", "https://u:***@h/"},
           {"not a url", "not a url"},
       }) {
    EXPECT_EQ(redactPassword(c.in), c.want) << c.in;
  }
}

TEST(URLTest, ResolvesLocationsAgainstTheCurrentURL) {
  Result<ParsedURL> base = parseURL("https://u:p@scores.test:8443/api/v1/upload?x=1");
  ASSERT_TRUE(base.ok());
  struct Case {
    std::string location, want;
  };
  for (const Case& c : std::vector<Case>{
           {"/other", "https://u:p@scores.test:8443/other"},
           {"next?y=2", "https://u:p@scores.test:8443/api/v1/next?y=2"},
           {"../v2/upload", "https://u:p@scores.test:8443/api/v2/upload"},
           {"//mirror.test/up", "https://mirror.test/up"},
           {"http://plain.test/up", "http://plain.test/up"},
       }) {
    Result<ParsedURL> next = resolveURL(*base, c.location);
    ASSERT_TRUE(next.ok()) << c.location << ": " << next.error().message();
    EXPECT_EQ(next->text, c.want) << c.location;
  }
  Result<ParsedURL> relative = resolveURL(*base, "/other");
  ASSERT_TRUE(relative.ok());
  EXPECT_TRUE(relative->hasUser);
  Result<ParsedURL> elsewhere = resolveURL(*base, "http://plain.test/up");
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_FALSE(elsewhere->hasUser);
  EXPECT_EQ(elsewhere->scheme, "http");
  EXPECT_FALSE(resolveURL(*base, "http://h:99999/").ok());
}

TEST(URLTest, SameHostOrSubdomain) {
  struct Case {
    std::string host, parent;
    bool want;
  };
  for (const Case& c : std::vector<Case>{
           {"scores.test", "scores.test", true},
           {"API.Scores.test", "scores.TEST", true},
           {"a.b.scores.test", "scores.test", true},
           {"myscores.test", "scores.test", false},
           {"scores.test", "api.scores.test", false},
           {"other.test", "scores.test", false},
           {"[::1]", "[::1]", true},
           {"[1::1]", "1]", false},
       }) {
    EXPECT_EQ(isSameHostOrSubdomain(c.host, c.parent), c.want) << c.host << " under " << c.parent;
  }
}

}  // namespace
