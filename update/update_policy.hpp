// What a run does with a newer release: install it at once (the default),
// hold it for the program's orderly end, or check nothing at all. The build
// decides, unless an administrator's policy says otherwise; both decisions
// here are pure, so the default builds test them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::update {

enum class UpdateMode { Off, AtOnce, OnExit };

// The names of the policy values, as the ADMX template writes them.
inline constexpr std::string_view updateModePolicyName = "UpdateMode";
inline constexpr std::string_view targetVersionPrefixPolicyName = "TargetVersionPrefix";
// The values UpdateMode takes: no check, as built, install on exit.
inline constexpr std::uint32_t updateModePolicyOff = 0;
inline constexpr std::uint32_t updateModePolicyAsBuilt = 1;
inline constexpr std::uint32_t updateModePolicyOnExit = 2;

// An administrator's update policies; each absent when not set.
struct UpdatePolicies {
  std::optional<std::uint32_t> updateMode;
  std::optional<std::string> targetVersionPrefix;
};

// The key the policies live under, below HKLM and HKCU:
// "Software\Policies\quillmere\Quillmere".
[[nodiscard]] std::string policyKeyPath(std::string_view companyName, std::string_view displayName);

// What this run does with a newer release, and which releases it takes.
struct UpdatePlan {
  UpdateMode mode = UpdateMode::AtOnce;
  std::string targetVersionPrefix;  // empty: every release
};

// The build's mode (on exit when it has the update-on-exit feature) unless
// the policy names another. A value the template does not offer counts as
// unset: an administrator's typo must not switch updates off.
[[nodiscard]] UpdatePlan updatePlanFor(bool installOnExitBuilt, const UpdatePolicies& policies);

// Whether the release's canonical version text starts with the prefix.
[[nodiscard]] bool releaseAllowed(std::string_view version, std::string_view targetVersionPrefix);

}  // namespace qm::update
