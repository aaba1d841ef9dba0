// The link mapping and the reading of a launch's link, with the build's
// settings passed in, so they run in every build.
#include "shell/deep_link.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qm::shell {
namespace {

const std::vector<std::string> serviceHosts{"quillmere.com", "www.quillmere.com"};
const LinkTarget service{.scheme = "quillmere", .homeUrl = "https://quillmere.com/", .allowedHosts = serviceHosts};

struct MappedCase {
  std::string link;
  std::string page;
};

TEST(DeepLinkMapping, LinksBecomeServicePages) {
  const MappedCase cases[] = {
      {"quillmere://channels/42?x=1#m", "https://quillmere.com/channels/42?x=1#m"},
      {"quillmere://", "https://quillmere.com/"},
      {"quillmere://?x=1", "https://quillmere.com/?x=1"},
      {"quillmere://#top", "https://quillmere.com/#top"},
      {"quillmere:///channels/42", "https://quillmere.com/channels/42"},
      {"quillmere://channels/", "https://quillmere.com/channels/"},
      {"QuillMere://Channels/42", "https://quillmere.com/Channels/42"},
      {"quillmere://callback?code=a%2Fb&state=s1", "https://quillmere.com/callback?code=a%2Fb&state=s1"},
      // Characters the path percent-encodes are encoded, not interpreted.
      {"quillmere://a/<b>{c}", "https://quillmere.com/a/%3Cb%3E%7Bc%7D"},
      {"quillmere://a/b..c/.d", "https://quillmere.com/a/b..c/.d"},
  };
  for (const auto& [link, page] : cases) {
    const auto mapped = mapLink(link, service);
    ASSERT_TRUE(mapped) << link << ": " << describe(mapped.error());
    EXPECT_EQ(*mapped, page) << link;
  }
}

TEST(DeepLinkMapping, TheServiceOriginKeepsItsSchemeAndPort) {
  const std::vector<std::string> hosts{"127.0.0.1", "www.127.0.0.1"};
  const LinkTarget loopback{.scheme = "quillmere-test", .homeUrl = "http://127.0.0.1:47810/", .allowedHosts = hosts};
  EXPECT_EQ(mapLink("quillmere-test://channels/42", loopback), "http://127.0.0.1:47810/channels/42");
  EXPECT_EQ(mapLink("quillmere://channels/42", loopback), std::unexpected(LinkRefusal::otherScheme));
}

struct RefusedCase {
  std::string link;
  LinkRefusal refusal;
};

TEST(DeepLinkMapping, HostileLinksAreRefusedWithTheirReason) {
  const std::string longPath(maxLinkBytes - std::string_view("quillmere://").size(), 'a');
  const RefusedCase cases[] = {
      // Attempts to end the quoted argument and add switches of our own or
      // the web engine's.
      {"quillmere://x\" --remote-debugging-port=9222 \"", LinkRefusal::forbiddenCharacter},
      {"quillmere://x\"--disable-web-security", LinkRefusal::forbiddenCharacter},
      {"quillmere://x --open-url quillmere://y", LinkRefusal::forbiddenCharacter},
      {"quillmere://x\t--flag", LinkRefusal::forbiddenCharacter},
      {"quillmere://x\\..\\..\\windows", LinkRefusal::forbiddenCharacter},
      {std::string("quillmere://x\0y", 15), LinkRefusal::forbiddenCharacter},
      {"quillmere://x\r\n--flag", LinkRefusal::forbiddenCharacter},
      {"quillmere://ch\xC3\xA4nnels", LinkRefusal::forbiddenCharacter},
      {"quillmere://x%00y", LinkRefusal::encodedControl},
      {"quillmere://x/%0d%0aSet-Cookie:a", LinkRefusal::encodedControl},
      {"quillmere://x?q=%7F", LinkRefusal::encodedControl},
      {"quillmere://x/" + longPath, LinkRefusal::tooLong},
      {"", LinkRefusal::notUrl},
      {"channels/42", LinkRefusal::notUrl},
      {"https://quillmere.com/channels", LinkRefusal::otherScheme},
      {"http://evil.example/", LinkRefusal::otherScheme},
      {"javascript:alert(1)", LinkRefusal::otherScheme},
      {"file:///etc/passwd", LinkRefusal::otherScheme},
      {"ms-settings:", LinkRefusal::otherScheme},
      {"quillmere-evil://x", LinkRefusal::otherScheme},
      {"quillmere:channels/42", LinkRefusal::noAuthority},
      {"quillmere:", LinkRefusal::noAuthority},
      {"quillmere:/channels", LinkRefusal::noAuthority},
      {"quillmere://user:secret@channels/42", LinkRefusal::credentials},
      {"quillmere://token@channels", LinkRefusal::credentials},
      {"quillmere://@channels", LinkRefusal::credentials},
      {"quillmere://evil.example:443/x", LinkRefusal::port},
      {"quillmere://channels:/x", LinkRefusal::port},
      {"quillmere://../etc/passwd", LinkRefusal::dotSegment},
      {"quillmere://channels/../../admin", LinkRefusal::dotSegment},
      {"quillmere://channels/%2e%2E/admin", LinkRefusal::dotSegment},
      {"quillmere://channels/.%2e/admin", LinkRefusal::dotSegment},
      {"quillmere://channels/./x", LinkRefusal::dotSegment},
      {"quillmere://%2e%2e", LinkRefusal::dotSegment},
      {"quillmere://channels/..", LinkRefusal::dotSegment},
  };
  for (const auto& [link, refusal] : cases) {
    const auto mapped = mapLink(link, service);
    ASSERT_FALSE(mapped) << link << " became " << *mapped;
    EXPECT_EQ(mapped.error(), refusal) << link << ": " << describe(mapped.error());
  }
}

TEST(DeepLinkMapping, TheLengthLimitIsInclusive) {
  const std::string atLimit = "quillmere://" + std::string(maxLinkBytes - 12, 'a');
  ASSERT_EQ(atLimit.size(), maxLinkBytes);
  EXPECT_TRUE(mapLink(atLimit, service));
  EXPECT_EQ(mapLink(atLimit + "a", service), std::unexpected(LinkRefusal::tooLong));
}

TEST(DeepLinkMapping, APageTheNavigationRuleRefusesIsNoPage) {
  // A home URL whose host the navigation rule does not allow: no link may
  // lead there.
  const std::vector<std::string> otherHosts{"example.com"};
  const LinkTarget elsewhere{.scheme = "quillmere", .homeUrl = "https://quillmere.com/", .allowedHosts = otherHosts};
  EXPECT_EQ(mapLink("quillmere://channels", elsewhere), std::unexpected(LinkRefusal::notServicePage));
  const LinkTarget noScheme{.scheme = "", .homeUrl = "https://quillmere.com/", .allowedHosts = serviceHosts};
  EXPECT_EQ(mapLink("quillmere://channels", noScheme), std::unexpected(LinkRefusal::noLinkScheme));
}

struct LaunchCase {
  std::vector<std::string> arguments;
  std::expected<std::optional<std::string_view>, LinkRefusal> link;
};

TEST(LaunchLink, OnlyTheSingleArgumentAfterTheSwitchIsALink) {
  using Link = std::optional<std::string_view>;
  const auto other = std::unexpected(LinkRefusal::otherArguments);
  const LaunchCase cases[] = {
      {{}, Link{}},
      {{"quillmere"}, Link{}},
      {{"quillmere", "--open-url", "quillmere://a"}, Link{"quillmere://a"}},
      {{"quillmere", "--open-url"}, other},
      {{"quillmere", "quillmere://a"}, other},
      {{"quillmere", "--open-url", "quillmere://a", "--flag"}, other},
      {{"quillmere", "--flag", "--open-url", "quillmere://a"}, other},
      {{"quillmere", "--open-url", "quillmere://a", "--open-url", "quillmere://b"}, other},
      {{"quillmere", "--open-url", "quillmere://a", "quillmere://b"}, other},
      {{"quillmere", "--OPEN-URL", "quillmere://a"}, other},
      {{"quillmere", "--open-url=quillmere://a"}, other},
      {{"quillmere", "--background"}, other},
  };
  for (const auto& [arguments, link] : cases) {
    EXPECT_EQ(launchLink(arguments), link) << ::testing::PrintToString(arguments);
  }
}

TEST(LaunchLink, RestartedProgramsGetNoLink) {
  const std::pair<std::vector<std::string>, std::vector<std::string>> cases[] = {
      {{"quillmere", "--open-url", "quillmere://a"}, {"quillmere"}},
      {{"quillmere", "--background", "--open-url", "quillmere://a", "--flag"}, {"quillmere", "--background", "--flag"}},
      {{"quillmere", "--open-url"}, {"quillmere"}},
      {{"quillmere", "--flag", "quillmere://a"}, {"quillmere", "--flag", "quillmere://a"}},
  };
  for (const auto& [arguments, kept] : cases) {
    EXPECT_EQ(withoutLinks(arguments), kept) << ::testing::PrintToString(arguments);
  }
}

}  // namespace
}  // namespace qm::shell
