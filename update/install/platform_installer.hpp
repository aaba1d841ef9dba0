// The Installer of the platform the program was built for: on Windows the
// real installation (platform/win32), elsewhere one that reports that
// installing is not possible (platform/posix).
#pragma once

#include <memory>

#include "update/installer.hpp"

namespace qm::update {

[[nodiscard]] std::unique_ptr<Installer> makePlatformInstaller();

}  // namespace qm::update
