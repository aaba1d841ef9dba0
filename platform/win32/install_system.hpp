// The Win32 realisation of the installation's system services.
#pragma once

#include <memory>

#include "update/install/install_system.hpp"

namespace qm::platform::win32 {

[[nodiscard]] std::unique_ptr<update::InstallSystem> makeInstallSystem();

}  // namespace qm::platform::win32
