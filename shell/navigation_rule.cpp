#include "shell/navigation_rule.hpp"

#include <algorithm>

namespace qm::shell {

NavigationDecision navigationRule(const net::Url& target, std::span<const std::string> allowedHosts) {
  // The parser lower-cases schemes, so MAILTO: and Tel: match too.
  if (target.scheme() == "mailto" || target.scheme() == "tel") return NavigationDecision::refuse;
  // No host (about:blank, data:) or an empty one (file:///C:/x).
  if (!target.hasHost() || target.hostname().empty()) return NavigationDecision::refuse;
  // Exact, byte for byte: a trailing dot or any other sub-domain is foreign.
  if (std::ranges::find(allowedHosts, target.hostname()) != allowedHosts.end()) return NavigationDecision::allow;
  return NavigationDecision::refuse;
}

}  // namespace qm::shell
