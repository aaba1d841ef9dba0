// The Windows Installer: the installation on the Win32 system services.
#include "update/install/platform_installer.hpp"

#include "platform/win32/install_system.hpp"
#include "update/install/windows_installer.hpp"

namespace qm::update {
namespace {

class PlatformInstaller final : public Installer {
 public:
  PlatformInstaller() : system_(platform::win32::makeInstallSystem()), installer_(*system_) {}

  std::expected<void, UpdateError> install(std::span<const std::uint8_t> package, const Update& update) override {
    return installer_.install(package, update);
  }

 private:
  std::unique_ptr<InstallSystem> system_;
  WindowsInstaller installer_;
};

}  // namespace

std::unique_ptr<Installer> makePlatformInstaller() { return std::make_unique<PlatformInstaller>(); }

}  // namespace qm::update
