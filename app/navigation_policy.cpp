#include "app/navigation_policy.hpp"

#include "app/build_settings.hpp"

namespace qm::app {

std::vector<std::string> defaultAllowedHosts() {
  return {std::begin(build::allowedHosts), std::end(build::allowedHosts)};
}

NavigationDecision NavigationPolicy::decide(const net::Url& target) {
  if (navigationRule(target, allowedHosts_) == NavigationDecision::allow) return NavigationDecision::allow;
  (void)opener_.open(target.href());  // a failed opening changes nothing
  return NavigationDecision::refuse;
}

}  // namespace qm::app
