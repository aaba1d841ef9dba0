#include "shell/navigation_rule.hpp"

#include <algorithm>

namespace qm::shell {

NavigationDecision navigationRule(const url::Url& target, std::span<const std::string> allowedHosts) {
  // Any other scheme naming a service host (javascript://, file://,
  // ms-msdt://) would hand the document to something other than the site.
  if (target.scheme() != "http" && target.scheme() != "https") return NavigationDecision::refuse;
  // Exact, byte for byte: a trailing dot or any other sub-domain is foreign.
  if (std::ranges::find(allowedHosts, target.hostname()) != allowedHosts.end()) return NavigationDecision::allow;
  return NavigationDecision::refuse;
}

}  // namespace qm::shell
