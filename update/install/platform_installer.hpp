// The Installer of the platform the program was built for: on Windows the
// real installation (platform/win32); null where the platform has none
// (platform/posix), so the update task downloads nothing there.
#pragma once

#include <memory>

#include "update/installer.hpp"

namespace qm::update {

[[nodiscard]] std::unique_ptr<Installer> makePlatformInstaller();

}  // namespace qm::update
