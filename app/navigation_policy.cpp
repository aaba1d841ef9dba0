#include "app/navigation_policy.hpp"

#include "shell/build_settings.hpp"

namespace qm::app {

std::vector<std::string> defaultAllowedHosts() {
  return {std::begin(build::allowedHosts), std::end(build::allowedHosts)};
}

shell::NavigationDecision NavigationPolicy::decide(const url::Url& target) {
  if (shell::navigationRule(target, allowedHosts_) == shell::NavigationDecision::allow)
    return shell::NavigationDecision::allow;
  // Only what may leave is handed over; anything else is refused and opens nothing.
  if (const auto text = shell::externalOpeningText(target))
    (void)opener_.open(*text);  // a failed opening changes nothing
  return shell::NavigationDecision::refuse;
}

}  // namespace qm::app
