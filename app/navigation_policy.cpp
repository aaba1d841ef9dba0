#include "app/navigation_policy.hpp"

#include "shell/build_settings.hpp"
#include "shell/features.hpp"

namespace qm::app {

std::vector<std::string> serviceHosts() { return {std::begin(build::allowedHosts), std::end(build::allowedHosts)}; }

std::vector<std::string> extraHosts() { return {features::extraHostNames.begin(), features::extraHostNames.end()}; }

std::vector<std::string> defaultAllowedHosts() {
  std::vector<std::string> hosts = serviceHosts();
  for (std::string& host : extraHosts()) hosts.push_back(std::move(host));
  return hosts;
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
