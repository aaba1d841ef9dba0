// The installer's working folder: a new folder directly in the user's
// temporary folder, "<name>-<version>-updater-" plus 6 random letters and digits.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "update/install/install_system.hpp"
#include "update/update_error.hpp"

namespace qm::update {

inline constexpr int workingFolderAttempts = 65536;

// The folder's path, as UTF-8 text.
[[nodiscard]] std::expected<std::string, UpdateError> createWorkingFolder(InstallSystem& system,
                                                                          std::string_view applicationName,
                                                                          std::string_view version);

}  // namespace qm::update
