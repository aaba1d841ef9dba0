#include "update/update_task.hpp"

#include "update/install/platform_installer.hpp"
#include "update/update_checker.hpp"

namespace qm::update {

std::expected<void, UpdateError> runUpdateTask(const shell::ApplicationHandle& app,
                                               const UpdateTaskServices& services) {
  auto checker = makeUpdateChecker(app, services.http);
  if (!checker) return std::unexpected(checker.error());
  auto found = checker->checkForUpdate();
  if (!found) return std::unexpected(found.error());
  if (!*found) return {};
  const auto installer = services.makeInstaller ? services.makeInstaller() : makePlatformInstaller();
  // Without an installer the package would be fetched only to be dropped,
  // and a server offering a release would cost every launch a package.
  if (!installer) {
    return std::unexpected(UpdateError{
        UpdateErrorKind::Unsupported, "installing update " + (*found)->version + " is not supported on this platform"});
  }
  // Nobody watches the download: both callbacks do nothing.
  return applyUpdate(
      **found, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}, *installer,
      DownloadServices{services.http, services.verify});
}

void startUpdateTask(const shell::ApplicationHandle& app, UpdateTaskServices services) {
  app->startBackgroundTask(
      [weak = std::weak_ptr<shell::Application>(app), services = std::move(services)] {
        // Every failure is silent: the next launch simply tries again.
        if (auto strong = weak.lock()) (void)runUpdateTask(strong, services);
      },
      updateTaskDelay);
}

}  // namespace qm::update
