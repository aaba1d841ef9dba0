// The main window's navigation policy: the navigation rule, with refused
// web pages, mailto and tel handed to the system's default handler.
#pragma once

#include <string>
#include <vector>

#include "url/url.hpp"
#include "shell/external_opener.hpp"
#include "shell/navigation_rule.hpp"

namespace qm::app {

// The service's own hosts: the service domain, then "www." + it.
[[nodiscard]] std::vector<std::string> serviceHosts();

// Hosts that may load in the window beside the service's, as its guests:
// no page bridge, none of the service's remembered permissions, and their
// downloads are not the service's. Empty unless the build names some.
[[nodiscard]] std::vector<std::string> extraHosts();

// The hosts a page of the window may be on: the service's, then the extra
// ones.
[[nodiscard]] std::vector<std::string> defaultAllowedHosts();

class NavigationPolicy {
 public:
  // allowedHosts must be in the URL parser's canonical form (lower-case
  // ASCII), or they never match.
  explicit NavigationPolicy(shell::UrlOpener& opener, std::vector<std::string> allowedHosts = defaultAllowedHosts())
      : opener_(opener), allowedHosts_(std::move(allowedHosts)) {}

  // A refusal has already handed externalOpeningText(target), when there is
  // one, to the opener, whose result is ignored; an allowed navigation opens
  // nothing.
  [[nodiscard]] shell::NavigationDecision decide(const url::Url& target);

 private:
  shell::UrlOpener& opener_;
  std::vector<std::string> allowedHosts_;
};

}  // namespace qm::app
