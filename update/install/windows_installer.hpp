// Installation of a verified package on Windows: the installer is put into a
// new working folder (extracted first from a ZIP package), the exit clean-up
// runs, the installer is started through the shell and the process ends;
// or, for an installation at the program's end, it waits there held.
#pragma once

#include "update/install/install_system.hpp"
#include "update/installer.hpp"

namespace qm::update {

inline constexpr std::string_view invalidPackageMessage = "invalid updater binary format";
inline constexpr std::string_view installerNotFoundMessage = "binary for the current target not found in the archive";

class WindowsInstaller final : public Installer {
 public:
  explicit WindowsInstaller(InstallSystem& system) : system_(system) {}

  // Returns only on failure, or after the fake system's endProcess. An
  // installer that cannot be started is a failure: the application keeps
  // running rather than vanish with nothing installed.
  [[nodiscard]] std::expected<void, UpdateError> install(std::span<const std::uint8_t> package,
                                                         const Update& update) override;

  // The same placing and holding; the installer starts when the returned
  // object's start() is called, and the process goes on.
  [[nodiscard]] std::expected<std::unique_ptr<PendingInstall>, UpdateError> prepareForExit(
      std::span<const std::uint8_t> package, const Update& update) override;

 private:
  InstallSystem& system_;
};

}  // namespace qm::update
