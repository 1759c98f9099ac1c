// Which proxy a request takes, from a given environment.
#include "proxy.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_env.h"

namespace {

struct Case {
  Env env;
  std::string scheme, host, port;
  std::string want;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    std::string env;
    for (const auto& [name, value] : c.env) env += name + "=" + value + " ";
    EXPECT_EQ(proxyForRequest(c.scheme, c.host, c.port, lookupIn(c.env)), c.want)
        << c.scheme << "://" << c.host << ":" << c.port << " with " << env;
  }
}

const std::string kProxy = "http://proxy.test:3128";

TEST(ProxyTest, VariableFollowsTheScheme) {
  expectCases({
      {{}, "https", "scores.test", "", ""},
      {{{"HTTPS_PROXY", kProxy}}, "https", "scores.test", "", kProxy},
      {{{"HTTPS_PROXY", kProxy}}, "http", "scores.test", "", ""},
      {{{"HTTP_PROXY", kProxy}}, "http", "scores.test", "", kProxy},
      {{{"HTTP_PROXY", kProxy}}, "https", "scores.test", "", ""},
      // Upper case first; the lower-case name serves when it is unset or empty.
      {{{"HTTPS_PROXY", kProxy}, {"https_proxy", "http://other:1"}}, "https", "a.test", "", kProxy},
      {{{"https_proxy", kProxy}}, "https", "a.test", "", kProxy},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", kProxy}}, "https", "a.test", "", kProxy},
      {{{"http_proxy", kProxy}}, "http", "a.test", "", kProxy},
      // A proxy without a scheme is an http one; others stay as given.
      {{{"HTTPS_PROXY", "proxy.test:3128"}}, "https", "a.test", "", kProxy},
      {{{"HTTPS_PROXY", "10.1.2.3:8080"}}, "https", "a.test", "", "http://10.1.2.3:8080"},
      {{{"HTTPS_PROXY", "socks5://p:1080"}}, "https", "a.test", "", "socks5://p:1080"},
  });
}

TEST(ProxyTest, LocalhostAndLoopbackAlwaysGoDirect) {
  Env env = {{"HTTPS_PROXY", kProxy}, {"HTTP_PROXY", kProxy}};
  expectCases({
      {env, "https", "localhost", "8443", ""},
      {env, "http", "LocalHost", "", ""},
      {env, "http", "127.0.0.1", "8080", ""},
      {env, "http", "127.200.0.9", "", ""},
      {env, "https", "[::1]", "443", ""},
      {env, "https", "[::ffff:127.0.0.1]", "", ""},
      {env, "https", "128.0.0.1", "", kProxy},
      {env, "https", "[::2]", "", kProxy},
      {env, "https", "localhost.test", "", kProxy},
  });
}

TEST(ProxyTest, NoProxyEntries) {
  auto with = [](std::string noProxy) {
    return Env{{"HTTPS_PROXY", kProxy}, {"NO_PROXY", std::move(noProxy)}};
  };
  expectCases({
      {with("*"), "https", "scores.test", "", ""},
      {with("a.test, *"), "https", "scores.test", "", ""},
      // A plain name matches itself and its subdomains, in any letter case.
      {with("scores.test"), "https", "scores.test", "", ""},
      {with("Scores.Test"), "https", "api.scores.test", "", ""},
      {with("scores.test"), "https", "myscores.test", "", kProxy},
      // A leading "." or "*." matches only the subdomains.
      {with(".scores.test"), "https", "api.scores.test", "", ""},
      {with(".scores.test"), "https", "scores.test", "", kProxy},
      {with("*.scores.test"), "https", "api.scores.test", "", ""},
      {with("*.scores.test"), "https", "scores.test", "", kProxy},
      // A port narrows the entry; the request's port defaults by scheme.
      {with("scores.test:443"), "https", "scores.test", "", ""},
      {with("scores.test:8443"), "https", "scores.test", "", kProxy},
      {with("scores.test:8443"), "https", "scores.test", "8443", ""},
      // Addresses and ranges.
      {with("10.0.0.5"), "https", "10.0.0.5", "", ""},
      {with("10.0.0.5"), "https", "10.0.0.6", "", kProxy},
      {with("10.0.0.5:443"), "https", "10.0.0.5", "", ""},
      {with("10.0.0.5:80"), "https", "10.0.0.5", "", kProxy},
      {with("10.0.0.0/8"), "https", "10.200.3.4", "", ""},
      {with("10.0.0.0/8"), "https", "11.0.0.1", "", kProxy},
      {with("2001:db8::/32"), "https", "[2001:db8:1::7]", "", ""},
      {with("2001:db8::/32"), "https", "[2001:db9::7]", "", kProxy},
      {with("[2001:db8::7]:443"), "https", "[2001:db8::7]", "", ""},
      {with("2001:db8::7"), "https", "[2001:DB8:0::7]", "", ""},
      // Blanks and empty entries are skipped; the lower-case name serves too.
      {with(" , a.test ,,b.test "), "https", "x.b.test", "", ""},
      {{{"HTTPS_PROXY", kProxy}, {"no_proxy", "scores.test"}}, "https", "scores.test", "", ""},
      {with(""), "https", "scores.test", "", kProxy},
  });
}

}  // namespace
