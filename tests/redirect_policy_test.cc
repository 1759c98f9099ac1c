// The requests of one upload call: which redirects are followed and how, the
// Referer each request carries, and where the user info may go.
#include "redirect_policy.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

ParsedURL url(const std::string& text) {
  Result<ParsedURL> parsed = parseURL(text);
  EXPECT_TRUE(parsed.ok()) << text << ": " << parsed.error().message();
  return parsed.ok() ? *parsed : ParsedURL{};
}

TEST(RedirectPolicyTest, FollowsOnlyRedirectsWithALocation) {
  for (long status : {301, 302, 303, 307, 308}) {
    EXPECT_TRUE(isFollowedRedirect(status, "/next")) << status;
    // Without a Location the redirect is the call's answer.
    EXPECT_FALSE(isFollowedRedirect(status, "")) << status;
  }
  for (long status : {200, 201, 204, 300, 304, 305, 306, 309, 401, 500}) {
    EXPECT_FALSE(isFollowedRedirect(status, "/next")) << status;
  }
}

TEST(RedirectPolicyTest, TheNextRequestGoesToTheLocation) {
  struct Case {
    const char* what;
    std::string current;
    bool post;  // the current request's method
    long status;
    std::string location;
    std::string url, referer;  // the next request's
    bool nextPost;
  };
  const std::string upload = "http://127.0.0.1:8080/api/upload";
  const std::string secure = "https://scores.test/api/upload";
  const Case cases[] = {
      {"301 turns a POST into a GET", upload, true, 301, "/next", "http://127.0.0.1:8080/next",
       upload, false},
      {"302 too", upload, true, 302, "/next", "http://127.0.0.1:8080/next", upload, false},
      {"303 too", upload, true, 303, "/next", "http://127.0.0.1:8080/next", upload, false},
      {"307 sends the POST and its body again", upload, true, 307, "/next",
       "http://127.0.0.1:8080/next", upload, true},
      {"308 too", upload, true, 308, "/next", "http://127.0.0.1:8080/next", upload, true},
      {"a GET stays a GET after 307", upload, false, 307, "/next", "http://127.0.0.1:8080/next",
       upload, false},
      {"a GET stays a GET after 308", upload, false, 308, "/next", "http://127.0.0.1:8080/next",
       upload, false},
      {"a relative path resolves against the current URL", "http://h/api/v1/upload?x=1", true, 307,
       "../v2/up?y", "http://h/api/v2/up?y", "http://h/api/v1/upload?x=1", true},
      {"an absolute Location names its own host", upload, true, 307,
       "http://mirror.test:81/api/upload", "http://mirror.test:81/api/upload", upload, true},
      {"a scheme-relative Location keeps the scheme", secure, true, 308, "//mirror.test/up",
       "https://mirror.test/up", secure, true},
      {"the Referer carries neither user info nor fragment", "https://u:pw@scores.test/api#part",
       true, 307, "/next", "https://u:pw@scores.test/next", "https://scores.test/api", true},
      {"https to https carries the Referer", secure, true, 307, "https://mirror.test/up",
       "https://mirror.test/up", secure, true},
      {"http to https carries the Referer", upload, true, 301, "https://scores.test/up",
       "https://scores.test/up", upload, false},
      {"https to http carries none", secure, true, 307, "http://scores.test/up",
       "http://scores.test/up", "", true},
      {"nor does a downgrade that turns into a GET", secure, true, 303, "http://scores.test/up",
       "http://scores.test/up", "", false},
  };
  for (const Case& c : cases) {
    RequestStep current{.url = url(c.current), .post = c.post, .referer = "", .redirects = 3};
    Result<RequestStep> next = redirectedRequest(current, c.status, c.location);
    ASSERT_TRUE(next.ok()) << c.what << ": " << next.error().message();
    EXPECT_EQ(next->url.text, c.url) << c.what;
    EXPECT_EQ(next->post, c.nextPost) << c.what;
    EXPECT_EQ(next->referer, c.referer) << c.what;
    EXPECT_EQ(next->redirects, 4) << c.what;
  }
}

TEST(RedirectPolicyTest, TheRefererAfterADowngradeComesBackOnTheNextHop) {
  // Each request's Referer is the one before it, whatever came earlier.
  RequestStep step = firstRequest(url("https://scores.test/a"));
  EXPECT_EQ(step.referer, "");
  Result<RequestStep> plain = redirectedRequest(step, 307, "http://plain.test/b");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->referer, "");
  Result<RequestStep> again = redirectedRequest(*plain, 307, "/c");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->referer, "http://plain.test/b");
}

TEST(RedirectPolicyTest, StopsAfterTenRedirects) {
  RequestStep step = firstRequest(url("http://u:secret@127.0.0.1/api/upload"));
  ASSERT_TRUE(step.post);
  ASSERT_EQ(step.redirects, 0);
  for (int hop = 1; hop <= 10; ++hop) {
    Result<RequestStep> next = redirectedRequest(step, 308, "/api/hop" + std::to_string(hop));
    ASSERT_TRUE(next.ok()) << hop << ": " << next.error().message();
    step = std::move(next.value());
  }
  EXPECT_EQ(step.redirects, 10);
  EXPECT_EQ(step.url.text, "http://u:secret@127.0.0.1/api/hop10");
  // The eleventh redirect fails the request that answered it.
  Result<RequestStep> refused = redirectedRequest(step, 308, "/api/hop11");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(),
            R"(Post "http://u:***@127.0.0.1/api/hop10": stopped after 10 redirects)");
}

TEST(RedirectPolicyTest, AGetCallStaysAGetAndNamesItsFailuresGet) {
  RequestStep step = firstGetRequest(url("https://u:secret@downloads.test/update.json"));
  EXPECT_FALSE(step.post);
  EXPECT_EQ(step.referer, "");
  for (long status : {307L, 308L, 301L}) {
    Result<RequestStep> next = redirectedRequest(step, status, "/mirror/update.json");
    ASSERT_TRUE(next.ok()) << status << ": " << next.error().message();
    EXPECT_FALSE(next->post) << status;
    EXPECT_EQ(next->call, CallMethod::kGet) << status;
  }
  Result<RequestStep> unparsed = redirectedRequest(step, 302, "http://[::1");
  ASSERT_FALSE(unparsed.ok());
  EXPECT_TRUE(unparsed.error().message().starts_with(
      R"(Get "https://u:***@downloads.test/update.json": failed to parse Location header)"))
      << unparsed.error().message();
  EXPECT_EQ(failedStep(step.url, Error("refused"), step.call).message(),
            R"(Get "https://u:***@downloads.test/update.json": refused)");
}

TEST(RedirectPolicyTest, ALocationThatDoesNotParseFailsTheRequestThatSentIt) {
  struct Case {
    std::string location, message;
  };
  const Case cases[] = {
      {"http://h:bad/x",
       R"(Post "http://u:***@scores.test/api": failed to parse Location header "http://h:bad/x": )"
       R"(parse "http://h:bad/x": invalid port ":bad" after host)"},
      {"http://v:hunter2@h/%zz",
       R"(Post "http://u:***@scores.test/api": failed to parse Location header )"
       R"("http://v:***@h/%zz": parse "http://v:***@h/%zz": invalid URL escape "%zz")"},
      {":nothing", R"(Post "http://u:***@scores.test/api": failed to parse Location header )"
                   R"(":nothing": parse ":nothing": missing protocol scheme)"},
  };
  RequestStep current{
      .url = url("http://u:pw@scores.test/api"), .post = true, .referer = "", .redirects = 2};
  for (const Case& c : cases) {
    Result<RequestStep> next = redirectedRequest(current, 302, c.location);
    ASSERT_FALSE(next.ok()) << c.location;
    EXPECT_EQ(next.error().message(), c.message);
  }
}

TEST(RedirectPolicyTest, ChecksThatTheExchangeCanMakeTheRequest) {
  struct Case {
    std::string url, failure;  // empty: usable
  };
  const Case cases[] = {
      {"http://scores.test/api", ""},
      {"HTTPS://scores.test/api", ""},
      {"ftp://127.0.0.1/api/upload", R"(unsupported protocol scheme "ftp")"},
      {"news:comp.lang", R"(unsupported protocol scheme "news")"},
      {"/api/upload", R"(unsupported protocol scheme "")"},
      {"http:///api/upload", "no Host in request URL"},
      {"https:///x", "no Host in request URL"},
  };
  for (const Case& c : cases) {
    Status usable = checkTarget(url(c.url));
    EXPECT_EQ(usable.ok() ? "" : usable.error().message(), c.failure) << c.url;
  }
}

TEST(RedirectPolicyTest, AFailedStepNamesItsURLWithoutThePassword) {
  Error failure = failedStep(url("https://alice:hunter2@scores.test/api"), Error("refused"));
  EXPECT_EQ(failure.message(), R"(Post "https://alice:***@scores.test/api": refused)");
  ASSERT_NE(failure.cause(), nullptr);
  EXPECT_EQ(failure.cause()->message(), "refused");
}

TEST(RedirectPolicyTest, CredentialsStayWithTheEndpointsOrigin) {
  struct Case {
    const char* what;
    std::string endpoint, target;
    std::optional<std::string> credentials;  // "user:password"
  };
  const std::string endpoint = "http://user:pw@scores.test:8080/api/upload";
  const Case cases[] = {
      {"the endpoint itself", endpoint, endpoint, "user:pw"},
      {"another path on the same origin", endpoint, "http://scores.test:8080/next", "user:pw"},
      {"a subdomain", endpoint, "http://api.scores.test:8080/next", "user:pw"},
      {"host names differ in letter case only", endpoint, "http://Scores.TEST:8080/x", "user:pw"},
      {"the default port named or not", "http://user:pw@scores.test/api", "http://scores.test:80/x",
       "user:pw"},
      {"a port with leading zeros", endpoint, "http://scores.test:08080/x", "user:pw"},
      {"another host", endpoint, "http://localhost:8080/next", std::nullopt},
      {"a parent domain", "http://user:pw@api.scores.test/x", "http://scores.test/x", std::nullopt},
      {"a name that only ends the same", endpoint, "http://evilscores.test:8080/x", std::nullopt},
      {"another port on the same host", endpoint, "http://scores.test:8081/next", std::nullopt},
      {"the same port in another scheme", endpoint, "https://scores.test:8080/next", std::nullopt},
      {"a downgrade to plain text", "https://user:pw@scores.test/api", "http://scores.test:443/x",
       std::nullopt},
      {"a Location's own user info goes anywhere", endpoint, "http://other:pw2@elsewhere.test/x",
       "other:pw2"},
      {"it wins on the endpoint's origin too", endpoint, "http://other:pw2@scores.test:8080/x",
       "other:pw2"},
      {"an endpoint without user info sends none", "http://scores.test/api",
       "http://scores.test/api", std::nullopt},
      {"an empty user info still counts", "http://@scores.test/api", "http://scores.test/x", ":"},
      {"decoded, as Basic authorization wants them", "http://us%65r:s3cr%3At@scores.test/api",
       "http://scores.test/api", "user:s3cr:t"},
  };
  for (const Case& c : cases) {
    ParsedURL target = url(c.target);
    ParsedURL from = url(c.endpoint);
    std::optional<Credentials> credentials = credentialsFor(target, from);
    std::optional<std::string> got;
    if (credentials) got = credentials->user + ":" + credentials->password;
    EXPECT_EQ(got, c.credentials) << c.what;
    // Where only the endpoint's user info could go, that is the whole question.
    if (from.hasUser && !target.hasUser) {
      EXPECT_EQ(mayReceiveCredentials(target, from), c.credentials.has_value()) << c.what;
    }
  }
}

}  // namespace
