// Where an administrator's update policies come from: on Windows the
// registry, under Software\Policies\<company name>\<display name>, the
// machine's key (HKLM) before the user's (HKCU) for each value; elsewhere
// there are none. Only a build with the policies feature asks.
#pragma once

#include <string_view>

#include "update/update_policy.hpp"

namespace qm::update {

// Values of the wrong type or unreadable count as unset.
[[nodiscard]] UpdatePolicies readUpdatePolicies(std::string_view companyName, std::string_view displayName);

}  // namespace qm::update
