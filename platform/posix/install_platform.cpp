// Linux has no installer package to start: the update task ends after its
// check and never fetches a package it could only drop.
#include "update/install/platform_installer.hpp"

namespace qm::update {

std::unique_ptr<Installer> makePlatformInstaller() { return nullptr; }

}  // namespace qm::update
