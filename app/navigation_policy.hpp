// The main window's navigation policy: the navigation rule, with every
// refused target handed to the system's default handler.
#pragma once

#include <string>
#include <vector>

#include "app/external_opener.hpp"
#include "app/navigation_rule.hpp"
#include "net/url.hpp"

namespace qm::app {

// The build's allowed hosts: the service domain, then "www." + it.
[[nodiscard]] std::vector<std::string> defaultAllowedHosts();

class NavigationPolicy {
 public:
  // allowedHosts must be in the URL parser's canonical form (lower-case
  // ASCII), or they never match.
  explicit NavigationPolicy(UrlOpener& opener, std::vector<std::string> allowedHosts = defaultAllowedHosts())
      : opener_(opener), allowedHosts_(std::move(allowedHosts)) {}

  // A refusal has already handed the URL to the opener, whose result is
  // ignored; an allowed navigation opens nothing.
  [[nodiscard]] NavigationDecision decide(const net::Url& target);

 private:
  UrlOpener& opener_;
  std::vector<std::string> allowedHosts_;
};

}  // namespace qm::app
