/*
 * Turns the command line of a launch into a service page URL, or into the reason there is none.
 * The launch arguments are first reduced to one link, which is then checked and rebuilt as a page
 * under the home URL's origin. The checks run on the raw text as well as on the parsed URL,
 * because parsing already normalises some of what must be refused. The rebuilt page is parsed
 * again and has to pass the navigation rule before its text is returned.
 */
#include "shell/deep_link.hpp"

#include <algorithm>
#include <array>

#include "shell/build_settings.hpp"
#include "shell/features.hpp"
#include "shell/navigation_rule.hpp"
#include "text/ascii.hpp"
#include "url/url.hpp"

namespace qm::shell {
namespace {

// Printable ASCII only, and no double quote or backslash: a link a browser
// hands over is percent-encoded, so anything else was put there by hand, and
// spaces, quotes and backslashes are what an attempt to end the quoted
// argument and add switches looks like.
bool hasForbiddenCharacter(std::string_view link) {
  return std::ranges::any_of(link, [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte >= 0x7f || c == '"' || c == '\\';
  });
}

bool hasEncodedControl(std::string_view link) {
  // A '%' in the last two bytes cannot start a full triplet, so the loop ends before it and the
  // lookahead stays in range.
  for (std::size_t i = 0; i + 2 < link.size(); ++i) {
    if (link[i] != '%' || !text::isAsciiHexDigit(link[i + 1]) || !text::isAsciiHexDigit(link[i + 2])) continue;
    // For "%0A" this gives 0 * 16 + 10 = 10, which is below 0x20 and refused; "%20" gives 32 and
    // passes.
    const int value = text::asciiHexValue(link[i + 1]) * 16 + text::asciiHexValue(link[i + 2]);
    if (value < 0x20 || value == 0x7f) return true;
  }
  return false;
}

// "." and ".." in any of the spellings the URL parser resolves: the parser
// would quietly drop or climb them, so the page would not be the one the
// link names.
bool isDotSegment(std::string_view segment) {
  // Lower-casing first lets the table hold one spelling of each form: "%2E." is found as "%2e.".
  const std::string lower = text::asciiLower(segment);
  static constexpr std::array<std::string_view, 6> dots = {".", "..", "%2e", "%2e%2e", ".%2e", "%2e."};
  return std::ranges::find(dots, lower) != dots.end();
}

// The authority counts as a segment too, since it becomes the first path segment of the page: both
// "../a" and "a/../b" are caught. A trailing slash leaves an empty last segment, which is no dot
// segment.
bool hasDotSegment(std::string_view authorityAndPath) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = authorityAndPath.find('/', start);
    if (isDotSegment(authorityAndPath.substr(start, end == std::string_view::npos ? end : end - start))) return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace

std::string_view describe(LinkRefusal refusal) {
  switch (refusal) {
    case LinkRefusal::noLinkScheme: return "this build opens no links";
    case LinkRefusal::otherArguments: return "other arguments beside the link";
    case LinkRefusal::tooLong: return "longer than 2048 bytes";
    case LinkRefusal::forbiddenCharacter: return "a control character, space, quote, backslash or non-ASCII byte";
    case LinkRefusal::encodedControl: return "a percent-encoded control character";
    case LinkRefusal::notUrl: return "not a URL";
    case LinkRefusal::otherScheme: return "not this client's scheme";
    case LinkRefusal::noAuthority: return "no // after the scheme";
    case LinkRefusal::credentials: return "credentials";
    case LinkRefusal::port: return "a port";
    case LinkRefusal::dotSegment: return "a dot segment";
    case LinkRefusal::notServicePage: return "not a service page";
  }
  // Reached only by a value that is none of the enumerators; the switch has no default, so a
  // compiler can warn about an enumerator without a case.
  return "refused";
}

std::expected<std::string, LinkRefusal> mapLink(std::string_view link, const LinkTarget& target) {
  if (target.scheme.empty()) return std::unexpected(LinkRefusal::noLinkScheme);
  // Checked before the scans and the parser, so their work is bounded by maxLinkBytes.
  if (link.size() > maxLinkBytes) return std::unexpected(LinkRefusal::tooLong);
  if (hasForbiddenCharacter(link)) return std::unexpected(LinkRefusal::forbiddenCharacter);
  if (hasEncodedControl(link)) return std::unexpected(LinkRefusal::encodedControl);
  const auto parsed = url::Url::parse(link);
  if (!parsed) return std::unexpected(LinkRefusal::notUrl);
  // The parser gives the scheme in lower case, so a link may write it in capitals, while
  // target.scheme must already be lower case to match.
  if (parsed->scheme() != target.scheme) return std::unexpected(LinkRefusal::otherScheme);

  // The raw text after "<scheme>:", so that what the parser would quietly
  // drop (an empty user name, an empty port, a dot segment) is still seen.
  const std::string_view rest = link.substr(link.find(':') + 1);
  if (!rest.starts_with("//")) return std::unexpected(LinkRefusal::noAuthority);
  const std::string_view afterSlashes = rest.substr(2);
  // Stops at the query or fragment, so an '@', a ':' or a ".." in those is not mistaken for part
  // of the address or path.
  const std::string_view authorityAndPath = afterSlashes.substr(0, afterSlashes.find_first_of("?#"));
  const std::string_view authority = authorityAndPath.substr(0, authorityAndPath.find('/'));
  if (authority.contains('@') || !parsed->username().empty() || !parsed->password().empty())
    return std::unexpected(LinkRefusal::credentials);
  // Comes after the credentials check, so the colon in "user:word@host" is reported as credentials
  // and not as a port.
  if (authority.contains(':') || parsed->portNumber()) return std::unexpected(LinkRefusal::port);
  if (hasDotSegment(authorityAndPath)) return std::unexpected(LinkRefusal::dotSegment);

  const auto home = url::Url::parse(target.homeUrl);
  if (!home) return std::unexpected(LinkRefusal::notServicePage);
  // Only the scheme and host of the home URL are used; a path in it plays no part.
  const std::string origin = home->protocol() + "//" + home->host();
  std::string page = origin;
  // For "<scheme>://channels/42?x=1#m" this appends "/channels", then the path adds "/42" and the
  // last step "?x=1#m". With an empty host the path follows the origin directly.
  if (!parsed->hostname().empty()) page += "/" + std::string(parsed->hostname());
  page += parsed->pathname();
  if (page == origin) page += "/";
  page += parsed->search() + parsed->hash();

  const auto mapped = url::Url::parse(page);
  // The link's text is appended after the origin, so host and scheme should still be the home
  // URL's; comparing them again makes the result independent of how the joined text parses.
  if (!mapped || mapped->host() != home->host() || mapped->scheme() != home->scheme() ||
      navigationRule(*mapped, target.allowedHosts) != NavigationDecision::allow) {
    return std::unexpected(LinkRefusal::notServicePage);
  }
  return mapped->href();
}

// The view returned points into the caller's strings, so arguments must outlive it. A switch
// without a link (two arguments) is refused, not treated as a launch without a link.
std::expected<std::optional<std::string_view>, LinkRefusal> launchLink(std::span<const std::string> arguments) {
  if (arguments.size() <= 1) return std::optional<std::string_view>{};
  if (arguments.size() == 3 && arguments[1] == linkSwitch) return std::optional<std::string_view>{arguments[2]};
  return std::unexpected(LinkRefusal::otherArguments);
}

std::vector<std::string> withoutLinks(std::span<const std::string> arguments) {
  std::vector<std::string> kept;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == linkSwitch) {
      // When the switch is the last argument this steps past the end, and the loop condition then
      // stops it.
      ++i;  // and the link after it
      continue;
    }
    kept.push_back(arguments[i]);
  }
  return kept;
}

std::expected<std::string, LinkRefusal> serviceUrlForLink(std::string_view link) {
  if constexpr (!features::deepLinks) {
    return std::unexpected(LinkRefusal::noLinkScheme);
  } else {
    // The target holds only a view of these hosts, so the vector has to live until mapLink
    // returns.
    const std::vector<std::string> hosts(std::begin(build::allowedHosts), std::end(build::allowedHosts));
    return mapLink(link, {.scheme = features::linkScheme, .homeUrl = build::homeUrl, .allowedHosts = hosts});
  }
}

std::optional<std::string> launchPage(std::span<const std::string> arguments) {
  const auto link = launchLink(arguments);
  // A refused launch and one without a link end alike here; a caller that needs the reason has to
  // use launchLink and serviceUrlForLink.
  if (!link || !*link) return std::nullopt;
  auto page = serviceUrlForLink(**link);
  if (!page) return std::nullopt;
  return std::move(*page);
}

}  // namespace qm::shell
