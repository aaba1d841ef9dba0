#include "app/navigation_policy.hpp"

#include <algorithm>

#include "app/build_settings.hpp"

namespace qm::app {

std::vector<std::string> defaultAllowedHosts() {
  return {std::begin(build::allowedHosts), std::end(build::allowedHosts)};
}

NavigationDecision NavigationPolicy::openAndRefuse(const net::Url& target) {
  (void)opener_.open(target.href());  // a failed opening changes nothing
  return NavigationDecision::refuse;
}

NavigationDecision NavigationPolicy::decide(const net::Url& target) {
  // The parser lower-cases schemes, so MAILTO: and Tel: match too.
  if (target.scheme() == "mailto") return openAndRefuse(target);
  if (target.scheme() == "tel") return openAndRefuse(target);
  // No host (about:blank, data:) or an empty one (file:///C:/x).
  if (!target.hasHost() || target.hostname().empty()) return openAndRefuse(target);
  // Exact, byte for byte: a trailing dot or any other sub-domain is foreign.
  const auto host = target.hostname();
  if (std::ranges::find(allowedHosts_, host) != allowedHosts_.end()) return NavigationDecision::allow;
  return openAndRefuse(target);
}

}  // namespace qm::app
