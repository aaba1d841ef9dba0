// Links of the client's own scheme (<scheme>://channels/42?x=1#m), which
// other programs hand to the client on its command line, and the service
// page each one stands for (https://<service>/channels/42?x=1#m).
//
// A link comes from outside: the browser, a mail, any program that can start
// this one. It is read only as the single argument after linkSwitch, checked
// strictly, and what comes out is a page of the service that passes the
// navigation rule, or nothing.
#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::shell {

// The one switch a link may follow: `<program> --open-url "<link>"`.
inline constexpr std::string_view linkSwitch = "--open-url";
inline constexpr std::size_t maxLinkBytes = 2048;

enum class LinkRefusal {
  noLinkScheme,        // this build opens no links
  otherArguments,      // the launch carries something beside the switch and its link
  tooLong,             // over maxLinkBytes
  forbiddenCharacter,  // a control character, a space, a double quote, a backslash or a byte outside ASCII
  encodedControl,      // %00 to %1F or %7F
  notUrl,              // the URL parser refuses it
  otherScheme,         // not this build's scheme
  noAuthority,         // <scheme>:x instead of <scheme>://x
  credentials,         // a user name or password
  port,                // a port
  dotSegment,          // "." or ".." as a path segment, plain or percent-encoded
  notServicePage,      // the page it maps to fails the navigation rule
};

// A short phrase for the refusal, as `quillmere-tool link` prints it.
[[nodiscard]] std::string_view describe(LinkRefusal refusal);

// What a link maps onto: the scheme it must carry (lower case), the home
// URL whose origin receives the link's path, and the hosts the navigation
// rule allows (canonical form).
struct LinkTarget {
  std::string_view scheme;
  std::string_view homeUrl;
  std::span<const std::string> allowedHosts;
};

// The mapping: the link's host becomes the first path segment under the
// home URL's origin, the rest of its path, its query and its fragment follow
// unchanged. `<scheme>://` alone is the origin's root. The result, parsed
// again by the URL parser, must pass the navigation rule for the target's
// hosts.
[[nodiscard]] std::expected<std::string, LinkRefusal> mapLink(std::string_view link, const LinkTarget& target);

// The link of a launch (program path first): present only when the launch is
// exactly the program, linkSwitch and one more argument. nullopt for a launch
// with no arguments at all.
[[nodiscard]] std::expected<std::optional<std::string_view>, LinkRefusal> launchLink(
    std::span<const std::string> arguments);

// The arguments without every linkSwitch and the argument after it, so that a
// restarted program does not open an old link again.
[[nodiscard]] std::vector<std::string> withoutLinks(std::span<const std::string> arguments);

// mapLink for this build: its scheme, home URL and service hosts. Refuses
// every link (noLinkScheme) in a build without deep links.
[[nodiscard]] std::expected<std::string, LinkRefusal> serviceUrlForLink(std::string_view link);

// The service page a launch asks for, in this build: nothing for a launch
// without a link, with anything beside its link, or with a link that is
// refused, and always nothing in a build without deep links.
[[nodiscard]] std::optional<std::string> launchPage(std::span<const std::string> arguments);

}  // namespace qm::shell
