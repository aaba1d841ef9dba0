#include "update/update_task.hpp"

#include "shell/build_settings.hpp"
#include "shell/features.hpp"
#include "update/exit_install.hpp"
#include "update/install/platform_installer.hpp"
#include "update/policy_source.hpp"
#include "update/update_checker.hpp"

namespace qm::update {

std::expected<void, UpdateError> runUpdateTask(const shell::ApplicationHandle& app,
                                               const UpdateTaskServices& services) {
  // Without the policies feature no policy is ever read.
  UpdatePolicies policies;
  if constexpr (features::policies) {
    policies =
        services.readPolicies ? services.readPolicies() : readUpdatePolicies(build::companyName, build::displayName);
  }
  return runUpdatePass(app, services, updatePlanFor(features::updateOnExit, policies));
}

std::expected<void, UpdateError> runUpdatePass(const shell::ApplicationHandle& app, const UpdateTaskServices& services,
                                               const UpdatePlan& plan) {
  if (plan.mode == UpdateMode::Off) return {};
  auto checker = makeUpdateChecker(app, services.http);
  if (!checker) return std::unexpected(checker.error());
  auto found = checker->checkForUpdate();
  if (!found) return std::unexpected(found.error());
  if (!*found || !releaseAllowed((*found)->version, plan.targetVersionPrefix)) return {};
  const auto installer = services.makeInstaller ? services.makeInstaller() : makePlatformInstaller();
  // Without an installer the package would be fetched only to be dropped,
  // and a server offering a release would cost every launch a package.
  if (!installer) {
    return std::unexpected(UpdateError{
        UpdateErrorKind::Unsupported, "installing update " + (*found)->version + " is not supported on this platform"});
  }
  const DownloadServices download{services.http, services.verify};
  if (plan.mode == UpdateMode::AtOnce) {
    // Nobody watches the download: both callbacks do nothing.
    return applyUpdate(**found, [](std::size_t, std::optional<std::uint64_t>) {}, [] {}, *installer, download);
  }
  auto pending = prepareUpdateForExit(**found, *installer, download);
  if (!pending) return std::unexpected(pending.error());
  if (!app->getState<ExitInstallHandle>().install->keep(std::move(*pending))) {
    return std::unexpected(
        UpdateError{UpdateErrorKind::Launch, "the program ended before update " + (*found)->version + " was ready"});
  }
  return {};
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
