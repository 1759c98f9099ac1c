// Parsing endpoints, resolving redirect targets, and keeping passwords out of sight.
#include "url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The parts of a parsed URL in one line, absent ones left out.
std::string parts(const ParsedURL& url) {
  std::string out = "scheme=" + url.scheme;
  if (url.hasAuthority) out += " host=" + url.host + " port=" + url.port;
  if (url.hasUser) out += " user=" + url.user + " password=" + url.password;
  out += " path=" + url.path;
  if (url.hasQuery) out += " query=" + url.query;
  if (url.hasFragment) out += " fragment=" + url.fragment;
  return out;
}

TEST(URLTest, ParsesTheParts) {
  struct Case {
    std::string in, parts, target;
  };
  for (const Case& c : std::vector<Case>{
           // User info is decoded; the rest keeps its escapes and dot segments.
           {"HTTPS://us%40er:p%3Ass@Scores.Test:8443/api/../upload?x=1",
            "scheme=https host=Scores.Test port=8443 user=us@er password=p:ss path=/api/../upload "
            "query=x=1",
            "https://Scores.Test:8443/api/../upload?x=1"},
           {"http://[::1]/x#frag", "scheme=http host=[::1] port= path=/x fragment=frag",
            "http://[::1]/x"},
           {"http://user@h/", "scheme=http host=h port= user=user password= path=/", "http://h/"},
           {"http://@h/", "scheme=http host=h port= user= password= path=/", "http://h/"},
           {"http://me@mail.test:pw@h/",
            "scheme=http host=h port= user=me@mail.test password=pw path=/", "http://h/"},
           {"http://h:/x", "scheme=http host=h port= path=/x", "http://h/x"},
           {"http://h?x", "scheme=http host=h port= path= query=x", "http://h?x"},
           {"http://h/?", "scheme=http host=h port= path=/ query=", "http://h/?"},
           {"http://h/x#a#b", "scheme=http host=h port= path=/x fragment=a#b", "http://h/x"},
           {"http://[fe80::1%25en0]:8080/", "scheme=http host=[fe80::1%25en0] port=8080 path=/",
            "http://[fe80::1%25en0]:8080/"},
           {"http://[::ffff:127.0.0.1]/", "scheme=http host=[::ffff:127.0.0.1] port= path=/",
            "http://[::ffff:127.0.0.1]/"},
           {"http://[v1.fe:x]/", "scheme=http host=[v1.fe:x] port= path=/", "http://[v1.fe:x]/"},
           // RFC 3986 has no upper bound for a port; libcurl refuses it when the exchange starts.
           {"http://h:99999/", "scheme=http host=h port=99999 path=/", "http://h:99999/"},
           // A host outside ASCII, raw or escaped, goes to libcurl as written.
           {"http://caf%C3%A9.test/", "scheme=http host=caf%C3%A9.test port= path=/",
            "http://caf%C3%A9.test/"},
           {"http://caf\xC3\xA9.test/", "scheme=http host=caf\xC3\xA9.test port= path=/",
            "http://caf\xC3\xA9.test/"},
           // What the URI syntax does not allow in a path or query is escaped on the way out.
           {"http://h/a b/caf\xC3\xA9?c d|e[f]/?",
            "scheme=http host=h port= path=/a b/caf\xC3\xA9 query=c d|e[f]/?",
            "http://h/a%20b/caf%C3%A9?c%20d%7Ce%5Bf%5D/?"},
           {"http://h/%7e%2F", "scheme=http host=h port= path=/%7e%2F", "http://h/%7e%2F"},
           // Well-formed references no exchange can use: it names them.
           {"news:comp.lang", "scheme=news path=comp.lang", "news:comp.lang"},
           {"mailto:a@b", "scheme=mailto path=a@b", "mailto:a@b"},
           {"https:///x", "scheme=https host= port= path=/x", "https:///x"},
           {"ftp://h/x", "scheme=ftp host=h port= path=/x", "ftp://h/x"},
           {"localhost:8080/api", "scheme=localhost path=8080/api", "localhost:8080/api"},
           {"", "scheme= path=", ""},
           {"/api/upload", "scheme= path=/api/upload", "/api/upload"},
           {"scores.test/api/upload", "scheme= path=scores.test/api/upload",
            "scores.test/api/upload"},
           {"a/b:c", "scheme= path=a/b:c", "a/b:c"},
           {"//h:1/x", "scheme= host=h port=1 path=/x", "//h:1/x"},
           {"?q#f", "scheme= path= query=q fragment=f", "?q"},
       }) {
    Result<ParsedURL> url = parseURL(c.in);
    ASSERT_TRUE(url.ok()) << c.in << ": " << url.error().message();
    EXPECT_EQ(url->text, c.in);
    EXPECT_EQ(parts(*url), c.parts) << c.in;
    EXPECT_EQ(requestTarget(*url), c.target) << c.in;
    // What libcurl receives reads back as itself.
    Result<ParsedURL> again = parseURL(requestTarget(*url));
    ASSERT_TRUE(again.ok()) << c.in << ": " << again.error().message();
    EXPECT_EQ(requestTarget(*again), c.target) << c.in;
  }
}

TEST(URLTest, MalformedURLsFailNamingTheURL) {
  struct Case {
    std::string in, message;
  };
  const std::vector<Case> cases = {
      {"http://h/a%zqb", R"(parse "http://h/a%zqb": invalid URL escape "%zq")"},
      {"http://h/a%4", R"(parse "http://h/a%4": invalid URL escape "%4")"},
      {"http://h/?q=%", R"(parse "http://h/?q=%": invalid URL escape "%")"},
      {"http://h/x?a%g0#f", R"(parse "http://h/x?a%g0#f": invalid URL escape "%g0")"},
      {"http://h/#%zq", R"(parse "http://h/#%zq": invalid URL escape "%zq")"},
      {"news:comp%", R"(parse "news:comp%": invalid URL escape "%")"},
      {"http://exa%6dple.com/", R"(parse "http://exa%6dple.com/": invalid URL escape "%6d")"},
      {"http://exa%2ecom/", R"(parse "http://exa%2ecom/": invalid URL escape "%2e")"},
      {"http://h%c/", R"(parse "http://h%c/": invalid URL escape "%c")"},
      {":8080", R"(parse ":8080": missing protocol scheme)"},
      {"://h/x", R"(parse "://h/x": missing protocol scheme)"},
      {"9x:y/z", R"(parse "9x:y/z": first path segment in URL cannot contain colon)"},
      {"127.0.0.1:8080/api",
       R"(parse "127.0.0.1:8080/api": first path segment in URL cannot contain colon)"},
      {"1http://h/x", R"(parse "1http://h/x": first path segment in URL cannot contain colon)"},
      {"http://h\x01/", R"(parse "http://h\x01/": invalid control character in URL)"},
      {"http://h/a\tb", R"(parse "http://h/a\tb": invalid control character in URL)"},
      {"http://h/\x7f", R"(parse "http://h/\x7f": invalid control character in URL)"},
      {"http://a b/", R"(parse "http://a b/": invalid character " " in host name)"},
      {"http://a\"b/", R"(parse "http://a\"b/": invalid character "\"" in host name)"},
      {"http://a<b>/", R"(parse "http://a<b>/": invalid character "<" in host name)"},
      {"http://h:80:90/", R"(parse "http://h:80:90/": invalid character ":" in host name)"},
      {"http://a[b/", R"(parse "http://a[b/": invalid character "[" in host name)"},
      {"http://h:x/", R"(parse "http://h:x/": invalid port ":x" after host)"},
      {"http://h:8o/", R"(parse "http://h:8o/": invalid port ":8o" after host)"},
      {"http://h: 80/", R"(parse "http://h: 80/": invalid port ": 80" after host)"},
      {"http://[::1/", R"(parse "http://[::1/": missing ']' in host)"},
      {"http://[::1]x/", R"(parse "http://[::1]x/": invalid port "x" after host)"},
      {"http://[::1]:x/", R"(parse "http://[::1]:x/": invalid port ":x" after host)"},
      {"http://[::g]/", R"(parse "http://[::g]/": invalid IP literal "[::g]" in host)"},
      {"http://[1:2:3:4:5:6:7:8:9]/",
       R"(parse "http://[1:2:3:4:5:6:7:8:9]/": invalid IP literal "[1:2:3:4:5:6:7:8:9]" in host)"},
      {"http://[1::2::3]/", R"(parse "http://[1::2::3]/": invalid IP literal "[1::2::3]" in host)"},
      {"http://[fe80::1%en0]/",
       R"(parse "http://[fe80::1%en0]/": invalid IP literal "[fe80::1%en0]" in host)"},
      {"http://[]/", R"(parse "http://[]/": invalid IP literal "[]" in host)"},
      {"http://us er@h/", R"(parse "http://us er@h/": invalid character " " in user info)"},
      {"http://u%zz@h/", R"(parse "http://u%zz@h/": invalid URL escape "%zz")"},
  };
  for (const Case& c : cases) {
    Result<ParsedURL> url = parseURL(c.in);
    ASSERT_FALSE(url.ok()) << c.in;
    EXPECT_EQ(url.error().message(), c.message) << c.in;
  }
}

// A reason never quotes any part of the password: it points at the "***".
TEST(URLTest, MalformedPasswordsStayHiddenInTheReason) {
  struct Case {
    std::string in, message;
  };
  const std::vector<Case> cases = {
      {"http://u:s3cr%zq@h/",
       R"(parse "http://u:***@h/": invalid URL escape (in the part shown as ***))"},
      {"http://u:s3 cr@h/",
       R"(parse "http://u:***@h/": invalid character in user info (in the part shown as ***))"},
      {"http://u:s3\"cr@h/",
       R"(parse "http://u:***@h/": invalid character in user info (in the part shown as ***))"},
      // Unescaped "#", "/" and "?" end the authority early: the rest of
      // the password reads as a port, a path or a query.
      {"http://user:pa#ss/x@host/",
       R"(parse "http://user:***@host/": invalid port after host (in the part shown as ***))"},
      {"http://user:pa/ss@host/",
       R"(parse "http://user:***@host/": invalid port after host (in the part shown as ***))"},
      {"http://user:pa?ss@host/",
       R"(parse "http://user:***@host/": invalid port after host (in the part shown as ***))"},
      {"http://user:12/%zz@host/",
       R"(parse "http://user:***@host/": invalid URL escape (in the part shown as ***))"},
      {"http://u:pw\n@h/", R"(parse "http://u:***@h/": invalid control character in URL)"},
      {"http://alice:hunter2@127.0.0.1:80:bad/x",
       R"(parse "http://alice:***@127.0.0.1:80:bad/x": invalid port ":bad" after host)"},
  };
  for (const Case& c : cases) {
    Result<ParsedURL> url = parseURL(c.in);
    ASSERT_FALSE(url.ok()) << c.in;
    EXPECT_EQ(url.error().message(), c.message) << c.in;
  }
}

TEST(URLTest, RedactsPasswordsHoweverMalformed) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"https://u:p@h/x", "https://u:***@h/x"},
           {"https://u:p:q@h:1/x?y#z", "https://u:***@h:1/x?y#z"},
           {"https://:p@h", "https://:***@h"},
           {"https://u:p@x@h/", "https://u:***@h/"},
           {"http://user:pa#ss/x@host/", "http://user:***@host/"},
           {"http://user:pa/ss@host/", "http://user:***@host/"},
           {"http://user:pa?ss@host/", "http://user:***@host/"},
           {"http://u:p w\n\"@h/", "http://u:***@h/"},
           {"//user:pw@host/x", "//user:***@host/x"},
           // Without "//" the text reads as a scheme and a path, but it was
           // meant as a user and a password.
           {"user:pw@host/x", "user:***@host/x"},
           {"Post \"u:p@h\": unsupported protocol scheme \"u\"",
            "Post \"u:***@h\": unsupported protocol scheme \"u\""},
           {"mailto:who@host", "mailto:***@host"},
           // The decoded password ("p:ss") spelled out in the path stays.
           {"https://us%40er:p%3Ass@Scores.Test:8443/app:ss/upload?x=1#f",
            "https://us%40er:***@Scores.Test:8443/app:ss/upload?x=1#f"},
           // Nothing to hide.
           {"https://u@h/", "https://u@h/"},
           {"https://u:@h/", "https://u:@h/"},
           {"https://h:8443/x", "https://h:8443/x"},
           {"news:comp.lang", "news:comp.lang"},
           {"not a url", "not a url"},
           {"", ""},
           // A password may hold any of these, so an "@" after a ":" hides
           // what lies between, even where it was not a password.
           {"https://u@h/a:b@c", "https://u@h/a:***@c"},
           {"https://h/path?u:p@x", "https://h/path?u:***@x"},
           // Free text, as libcurl writes it.
           {"Unsupported proxy syntax in 'http://user:pw@proxy:x': Port number was not a decimal "
            "number between 0 and 65535",
            "Unsupported proxy syntax in 'http://user:***@proxy:x': Port number was not a decimal "
            "number between 0 and 65535"},
           {"Failed to connect to h port 80 after 3 ms: Connection refused",
            "Failed to connect to h port 80 after 3 ms: Connection refused"},
       }) {
    EXPECT_EQ(redactPassword(c.in), c.want) << c.in;
  }
}

// RFC 3986 section 5.4: the normal and the abnormal examples.
TEST(URLTest, ResolvesTheRFCExamples) {
  Result<ParsedURL> base = parseURL("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.ok());
  struct Case {
    std::string location, want;
  };
  for (const Case& c : std::vector<Case>{
           {"g:h", "g:h"},
           {"g", "http://a/b/c/g"},
           {"./g", "http://a/b/c/g"},
           {"g/", "http://a/b/c/g/"},
           {"/g", "http://a/g"},
           {"//g", "http://g"},
           {"?y", "http://a/b/c/d;p?y"},
           {"g?y", "http://a/b/c/g?y"},
           {"#s", "http://a/b/c/d;p?q#s"},
           {"g#s", "http://a/b/c/g#s"},
           {"g?y#s", "http://a/b/c/g?y#s"},
           {";x", "http://a/b/c/;x"},
           {"g;x", "http://a/b/c/g;x"},
           {"g;x?y#s", "http://a/b/c/g;x?y#s"},
           {"", "http://a/b/c/d;p?q"},
           {".", "http://a/b/c/"},
           {"./", "http://a/b/c/"},
           {"..", "http://a/b/"},
           {"../", "http://a/b/"},
           {"../g", "http://a/b/g"},
           {"../..", "http://a/"},
           {"../../", "http://a/"},
           {"../../g", "http://a/g"},
           // Abnormal.
           {"../../../g", "http://a/g"},
           {"../../../../g", "http://a/g"},
           {"/./g", "http://a/g"},
           {"/../g", "http://a/g"},
           {"g.", "http://a/b/c/g."},
           {".g", "http://a/b/c/.g"},
           {"g..", "http://a/b/c/g.."},
           {"..g", "http://a/b/c/..g"},
           {"./../g", "http://a/b/g"},
           {"./g/.", "http://a/b/c/g/"},
           {"g/./h", "http://a/b/c/g/h"},
           {"g/../h", "http://a/b/c/h"},
           {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
           {"g;x=1/../y", "http://a/b/c/y"},
           {"g?y/./x", "http://a/b/c/g?y/./x"},
           {"g?y/../x", "http://a/b/c/g?y/../x"},
           {"g#s/./x", "http://a/b/c/g#s/./x"},
           {"g#s/../x", "http://a/b/c/g#s/../x"},
           {"http:g", "http:g"},
       }) {
    Result<ParsedURL> next = resolveURL(*base, c.location);
    ASSERT_TRUE(next.ok()) << c.location << ": " << next.error().message();
    EXPECT_EQ(next->text, c.want) << c.location;
  }
}

TEST(URLTest, ResolvesLocationsAgainstTheCurrentURL) {
  struct Case {
    std::string base, location, want;
  };
  for (const Case& c : std::vector<Case>{
           // A reference without an authority keeps the user info; one with an
           // authority brings its own or none.
           {"https://u:p@scores.test:8443/api/v1/upload?x=1", "/other",
            "https://u:p@scores.test:8443/other"},
           {"https://u:p@scores.test:8443/api/v1/upload?x=1", "../v2/upload",
            "https://u:p@scores.test:8443/api/v2/upload"},
           {"https://u:p@scores.test:8443/api/v1/upload", "//mirror.test/up",
            "https://mirror.test/up"},
           {"https://u:p@scores.test/api", "http://v:q@plain.test/up", "http://v:q@plain.test/up"},
           {"HTTPS://Scores.Test/api", "next", "https://Scores.Test/next"},
           {"http://a", "g", "http://a/g"},
           {"http://a?q", "#f", "http://a?q#f"},
           {"http://a/b", "HTTP://A/./c/../d", "http://A/d"},
           {"http://a/b", "/a b/c", "http://a/a b/c"},
           // Paths that would read as an authority or a scheme keep their meaning.
           {"news:a/b", "..//x", "news:/.//x"},
           {"b", "./c:d", "./c:d"},
       }) {
    Result<ParsedURL> base = parseURL(c.base);
    ASSERT_TRUE(base.ok()) << c.base;
    Result<ParsedURL> next = resolveURL(*base, c.location);
    ASSERT_TRUE(next.ok()) << c.location << ": " << next.error().message();
    EXPECT_EQ(next->text, c.want) << c.base << " + " << c.location;
    Result<ParsedURL> again = parseURL(next->text);
    ASSERT_TRUE(again.ok()) << next->text;
    EXPECT_EQ(requestTarget(*again), requestTarget(*next)) << next->text;
  }

  Result<ParsedURL> base = parseURL("https://u:p@scores.test/api");
  ASSERT_TRUE(base.ok());
  Result<ParsedURL> relative = resolveURL(*base, "/other");
  ASSERT_TRUE(relative.ok());
  EXPECT_EQ(parts(*relative), "scheme=https host=scores.test port= user=u password=p path=/other");
  Result<ParsedURL> elsewhere = resolveURL(*base, "http://plain.test:81/up");
  ASSERT_TRUE(elsewhere.ok());
  EXPECT_EQ(parts(*elsewhere), "scheme=http host=plain.test port=81 path=/up");

  Result<ParsedURL> bad = resolveURL(*base, "http://u:pw@h/%zz");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), R"(parse "http://u:***@h/%zz": invalid URL escape "%zz")");
}

// RFC 3986 section 5.2.4's own examples, and what is left of a path that climbs too far.
TEST(URLTest, RemovesDotSegments) {
  struct Case {
    std::string in, want;
  };
  for (const Case& c : std::vector<Case>{
           {"/a/b/c/./../../g", "/a/g"},
           {"mid/content=5/../6", "mid/6"},
           {"/../../x", "/x"},
           {"../x/..", "/"},
           {"/a/..", "/"},
           {"a/..", "/"},
           {"..", ""},
           {"/./", "/"},
           {"//x/../y", "//y"},
           {"/a/b/", "/a/b/"},
           {"", ""},
       }) {
    EXPECT_EQ(removeDotSegments(c.in), c.want) << c.in;
  }
}

TEST(URLTest, EffectivePort) {
  struct Case {
    std::string url, want;
  };
  for (const Case& c : std::vector<Case>{
           {"http://h/", "80"},
           {"https://h/", "443"},
           {"HTTPS://h:/", "443"},
           {"https://h:443/", "443"},
           {"https://h:0443/", "443"},
           {"http://h:8080/", "8080"},
           {"http://h:000/", "0"},
           {"ftp://h/", ""},
       }) {
    Result<ParsedURL> url = parseURL(c.url);
    ASSERT_TRUE(url.ok()) << c.url;
    EXPECT_EQ(effectivePort(*url), c.want) << c.url;
  }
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
