// The application's own use of the self-update subsystem: once per launch,
// a few seconds after the main window exists, check for a newer release and
// install it, at once or when the program ends. Nothing of it is ever shown;
// every failure is dropped.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "shell/application.hpp"
#include "update/http_client.hpp"
#include "update/installer.hpp"
#include "update/package_download.hpp"
#include "update/update_policy.hpp"

namespace qm::update {

inline constexpr std::chrono::milliseconds updateTaskDelay{3000};

struct UpdateTaskServices {
  HttpClientFactory http = systemHttpClientFactory();
  PackageVerifier verify = minisignVerifier();
  // The platform's Installer when empty. A null Installer (the platform has
  // none) ends the pass after the check.
  std::function<std::unique_ptr<Installer>()> makeInstaller;
  // The administrator's policies; the platform's under the build's names
  // when empty. Asked only by a build with the policies feature.
  std::function<UpdatePolicies()> readPolicies;
};

// One pass as the build and, where it reads them, the policies decide:
// nothing with the mode Off; otherwise check, then download, verify and
// install at once or hold the installer for the program's end (in the
// ExitInstallHandle of the state store). Success without an update found,
// or with one outside the target version prefix, is a plain success. Where
// there is no installer the pass ends after the check with an Unsupported
// error and nothing is downloaded. After a successful installation at once
// on Windows the process has ended.
[[nodiscard]] std::expected<void, UpdateError> runUpdateTask(const shell::ApplicationHandle& app,
                                                             const UpdateTaskServices& services);

// The same pass with the plan given.
[[nodiscard]] std::expected<void, UpdateError> runUpdatePass(const shell::ApplicationHandle& app,
                                                             const UpdateTaskServices& services,
                                                             const UpdatePlan& plan);

// Runs the pass detached on the background runtime once updateTaskDelay has
// passed, and drops its outcome. Returns at once; process exit never waits.
void startUpdateTask(const shell::ApplicationHandle& app, UpdateTaskServices services = {});

}  // namespace qm::update
