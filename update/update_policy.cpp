/*
 * Combines the build's choice with an administrator's policies into one update plan, and tests
 * version texts against a prefix.
 */
#include "update/update_policy.hpp"

namespace qm::update {

UpdatePlan updatePlanFor(bool installOnExitBuilt, const UpdatePolicies& policies) {
  UpdatePlan plan;
  plan.mode = installOnExitBuilt ? UpdateMode::OnExit : UpdateMode::AtOnce;
  // An unset or unknown value, such as 7, equals neither constant and keeps the build's mode.
  if (policies.updateMode == updateModePolicyOff) plan.mode = UpdateMode::Off;
  if (policies.updateMode == updateModePolicyOnExit) plan.mode = UpdateMode::OnExit;
  plan.targetVersionPrefix = policies.targetVersionPrefix.value_or("");
  return plan;
}

std::string policyKeyPath(std::string_view companyName, std::string_view displayName) {
  return "Software\\Policies\\" + std::string(companyName) + "\\" + std::string(displayName);
}

bool releaseAllowed(std::string_view version, std::string_view targetVersionPrefix) {
  // This compares text: "1.2" also admits "1.20.0", "1.2." does not. An empty prefix admits
  // everything.
  return version.starts_with(targetVersionPrefix);
}

}  // namespace qm::update
