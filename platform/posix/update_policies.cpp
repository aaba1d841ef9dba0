// Linux has no administrator's policy store for this program: none apply.
#include "update/policy_source.hpp"

namespace qm::update {

UpdatePolicies readUpdatePolicies(std::string_view /*companyName*/, std::string_view /*displayName*/) { return {}; }

}  // namespace qm::update
