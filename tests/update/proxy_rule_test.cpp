/*
 * Checks which proxy a request uses, given the environment variables, the exclusion list and a
 * list of proxies per scheme. The variables come from maps through a lookup function, never from
 * the real process, so results do not depend on the machine. readProxyEnvironment turns such a
 * lookup into the value that proxyFor and systemProxyMayApply judge a URL by, while noProxyMatches
 * and proxyListFor are tested on plain strings.
 */
#include <gtest/gtest.h>

#include <map>

#include "update/proxy_rule.hpp"

namespace qm::update {
namespace {

// The returned function owns the map, so it stays valid after the caller's copy is gone. An unset
// name gives nullopt and a name set to nothing gives an empty string; the REQUEST_METHOD cases
// rely on that difference.
EnvironmentLookup lookupIn(std::map<std::string, std::string> environment) {
  return [environment = std::move(environment)](const std::string& name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
}

// An empty result means that no proxy is named for the URL. A malformed test URL makes value()
// throw.
std::string proxyOf(std::map<std::string, std::string> environment, std::string_view url) {
  return proxyFor(readProxyEnvironment(lookupIn(std::move(environment))), url::Url::parse(url).value());
}

TEST(ProxyRule, PicksTheSchemesVariableThenAllProxyUpperCaseFirst) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string url;
    std::string proxy;
  };
  const std::vector<Case> cases{
      {{{"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:2"}}, "https://a.example/", "http://s:1"},
      {{{"HTTPS_PROXY", "http://s:1"}, {"HTTP_PROXY", "http://p:2"}}, "http://a.example/", "http://p:2"},
      {{{"HTTPS_PROXY", "http://s:1"}, {"https_proxy", "http://lower:1"}}, "https://a.example/", "http://s:1"},
      {{{"https_proxy", "http://lower:1"}}, "https://a.example/", "http://lower:1"},
      {{{"ALL_PROXY", "http://all:3"}}, "https://a.example/", "http://all:3"},
      {{{"all_proxy", "http://all:3"}, {"HTTP_PROXY", "http://p:2"}}, "https://a.example/", "http://all:3"},
      {{{"ALL_PROXY", "http://all:3"}, {"HTTPS_PROXY", "http://s:1"}}, "https://a.example/", "http://s:1"},
      {{{"HTTPS_PROXY", ""}, {"https_proxy", "http://lower:1"}}, "https://a.example/", "http://lower:1"},
      {{{"HTTPS_PROXY", "proxy.example:8080"}}, "https://a.example/", "http://proxy.example:8080"},
      {{{"HTTPS_PROXY", "socks5://s:1080"}}, "https://a.example/", "socks5://s:1080"},
      {{{"HTTP_PROXY", "http://p:2"}}, "https://a.example/", ""},
      {{{"HTTPS_PROXY", "http://s:1"}, {"REQUEST_METHOD", "GET"}}, "https://a.example/", ""},
      {{{"ALL_PROXY", "http://all:3"}, {"REQUEST_METHOD", ""}}, "https://a.example/", ""},
      {{{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "a.example"}}, "https://a.example/", ""},
      {{{"HTTPS_PROXY", "http://s:1"}, {"no_proxy", "ample"}}, "https://a.example/", "http://s:1"},
      {{{"HTTPS_PROXY", "http://s:1"}, {"no_proxy", "example"}}, "https://a.example/", ""},
      {{}, "https://a.example/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(proxyOf(c.environment, c.url), c.proxy) << ::testing::PrintToString(c.environment) << " " << c.url;
  }
}

TEST(ProxyRule, TheSystemsProxyOnlyWhereTheEnvironmentNamesNone) {
  struct Case {
    std::map<std::string, std::string> environment;
    std::string url;
    bool system;
  };
  // proxyFor returns an empty string both when nothing is named and when the host is excluded, and
  // these cases separate the two. With no variables the system's proxy may apply, but a NO_PROXY
  // match or REQUEST_METHOD rules it out as well.
  const std::vector<Case> cases{
      {{}, "https://a.example/", true},
      {{}, "http://a.example/", true},
      {{{"HTTP_PROXY", "http://p:2"}}, "https://a.example/", true},  // another scheme's proxy
      {{{"HTTPS_PROXY", "http://s:1"}}, "https://a.example/", false},
      {{{"ALL_PROXY", "http://all:3"}}, "http://a.example/", false},
      {{{"HTTPS_PROXY", ""}}, "https://a.example/", true},
      {{{"HTTPS_PROXY", "http://s:1"}, {"NO_PROXY", "a.example"}}, "https://a.example/", false},
      {{{"NO_PROXY", "a.example"}}, "https://a.example/", false},
      {{{"NO_PROXY", "b.example"}}, "https://a.example/", true},
      {{{"REQUEST_METHOD", "GET"}}, "https://a.example/", false},
  };
  for (const auto& c : cases) {
    const auto environment = readProxyEnvironment(lookupIn(c.environment));
    EXPECT_EQ(systemProxyMayApply(environment, url::Url::parse(c.url).value()), c.system)
        << ::testing::PrintToString(c.environment) << " " << c.url;
  }
}

TEST(ProxyRule, NoProxyMatchesDomainsSubdomainsAddressesAndBlocks) {
  struct Case {
    std::string noProxy;
    std::string host;
    bool matches;
  };
  const std::vector<Case> cases{
      {"*", "anything.example", true},
      {"example.com", "example.com", true},
      {"example.com", "cdn.example.com", true},
      {"example.com", "badexample.com", false},
      {".example.com", "example.com", true},
      {".example.com", "a.b.example.com", true},
      {"*.example.com", "a.example.com", true},
      {"EXAMPLE.com", "Cdn.Example.COM", true},
      {"other.org, example.com", "example.com", true},
      {" other.org ,\texample.com ", "example.com", true},
      {"other.org", "example.com", false},
      {"", "example.com", false},
      {",", "example.com", false},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "127.0.0.2", false},
      {"10.0.0.0/8", "10.200.3.4", true},
      {"10.0.0.0/8", "11.0.0.1", false},
      {"192.168.1.0/24", "192.168.1.77", true},
      {"0.0.0.0/0", "8.8.8.8", true},
      {"10.0.0.0/33", "10.0.0.1", false},
      {"::1", "[::1]", true},
      {"[::1]", "[::1]", true},
  };
  for (const auto& c : cases) EXPECT_EQ(noProxyMatches(c.noProxy, c.host), c.matches) << c.noProxy << " / " << c.host;
}

// Every proxy of a list that serves the scheme is kept, so a request can
// move on to the next when one refuses connections.
TEST(ProxyRule, AProxyListKeepsEveryProxyForTheSchemeInOrder) {
  struct Case {
    std::string list;
    std::string scheme;
    std::vector<std::string> proxies;
  };
  // Semicolons, spaces and tabs all separate entries. An entry without a scheme serves any scheme
  // but comes after those that name it, so "any:1;HTTPS=b:2" gives b:2 first. Entries for another
  // scheme are dropped, as is "https=" with no address.
  const std::vector<Case> cases{
      {"a:1;b:2", "https", {"a:1", "b:2"}},
      {"a:1 b:2\tc:3", "http", {"a:1", "b:2", "c:3"}},
      {"http=a:1;https=b:2", "https", {"b:2"}},
      {"http=a:1;https=b:2;https=c:3", "https", {"b:2", "c:3"}},
      {"any:1;HTTPS=b:2", "https", {"b:2", "any:1"}},  // the scheme's own entries first
      {"http=a:1", "https", {}},
      {"https=http://b:2", "https", {"http://b:2"}},
      {";; https=;a:1;", "https", {"a:1"}},
      {"", "https", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(proxyListFor(c.list, c.scheme), c.proxies) << c.list << " / " << c.scheme;
}

}  // namespace
}  // namespace qm::update
