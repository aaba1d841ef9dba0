// The installation's rollout value, kept in the profile folder.
#pragma once

#include <expected>
#include <string>
#include <string_view>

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

}  // namespace qm::update
