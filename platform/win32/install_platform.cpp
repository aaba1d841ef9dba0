// The Windows Installer: the installation on the Win32 system services.
#include "update/install/platform_installer.hpp"

#include "platform/win32/install_system.hpp"
#include "update/install/windows_installer.hpp"

namespace qm::update {
namespace {

// An installation held for the exit keeps the system services it was made
// with, beyond the installer that made it.
class OwningPendingInstall final : public PendingInstall {
 public:
  OwningPendingInstall(std::shared_ptr<InstallSystem> system, std::unique_ptr<PendingInstall> install)
      : system_(std::move(system)), install_(std::move(install)) {}
  std::expected<void, UpdateError> start() override { return install_->start(); }

 private:
  std::shared_ptr<InstallSystem> system_;  // outlives install_, which refers to it
  std::unique_ptr<PendingInstall> install_;
};

class PlatformInstaller final : public Installer {
 public:
  PlatformInstaller() : system_(platform::win32::makeInstallSystem()), installer_(*system_) {}

  std::expected<void, UpdateError> install(std::span<const std::uint8_t> package, const Update& update) override {
    return installer_.install(package, update);
  }

  std::expected<std::unique_ptr<PendingInstall>, UpdateError> prepareForExit(std::span<const std::uint8_t> package,
                                                                             const Update& update) override {
    auto pending = installer_.prepareForExit(package, update);
    if (!pending) return std::unexpected(pending.error());
    return std::make_unique<OwningPendingInstall>(system_, std::move(*pending));
  }

 private:
  std::shared_ptr<InstallSystem> system_;
  WindowsInstaller installer_;
};

}  // namespace

std::unique_ptr<Installer> makePlatformInstaller() { return std::make_unique<PlatformInstaller>(); }

}  // namespace qm::update
