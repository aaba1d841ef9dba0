// Which top-level navigation targets stay in the main window: the service's
// hosts, exactly, over http or https; nothing else. Pure, so a web process can apply it before a
// request is sent.
#pragma once

#include <span>
#include <string>

#include "url/url.hpp"

namespace qm::shell {

enum class NavigationDecision { allow, refuse };

// allowedHosts must be in the URL parser's canonical form (lower-case
// ASCII), or they never match.
[[nodiscard]] NavigationDecision navigationRule(const url::Url& target, std::span<const std::string> allowedHosts);

}  // namespace qm::shell
