// The installation's rollout value, kept in the profile folder.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "semver/version.hpp"
#include "update/rollout.hpp"
#include "update/update_error.hpp"

namespace qm::update {

// Its file in the profile folder.
inline constexpr std::string_view installationValueFileName = "rollout-value";

// The value in the folder's file. When the file is missing, cannot be read
// or does not hold a value, a new one is made from the system's random
// source and written in its place (atomically: a half-written file is never
// seen). Fails only when no value can be kept: the caller must then not
// decide on a value that the next launch would not see again.
[[nodiscard]] std::expected<InstallationValue, UpdateError> loadInstallationValue(std::string_view profileFolder);

// The installation's bucket for each release, from the value kept in the
// profile folder named profileName (shell/profile_files.hpp). Without a
// value that the next launch would find again, the last bucket (99), so
// only a full rollout reaches an installation that cannot keep its place.
[[nodiscard]] std::function<unsigned(const semver::Version& release)> installationBuckets(std::string_view profileName);

}  // namespace qm::update
