// The application's own use of the self-update subsystem: once per launch,
// a few seconds after the main window exists, check for a newer release and
// install it. Nothing of it is ever shown; every failure is dropped.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "shell/application.hpp"
#include "update/http_client.hpp"
#include "update/installer.hpp"
#include "update/package_download.hpp"

namespace qm::update {

inline constexpr std::chrono::milliseconds updateTaskDelay{3000};

struct UpdateTaskServices {
  HttpClientFactory http = systemHttpClientFactory();
  PackageVerifier verify = minisignVerifier();
  // The platform's Installer when empty. A null Installer (the platform has
  // none) ends the pass after the check.
  std::function<std::unique_ptr<Installer>()> makeInstaller;
};

// One pass: build the checker, check, then download, verify and install.
// Success without an update found is a plain success. Where there is no
// installer the pass ends after the check with an Unsupported error and
// nothing is downloaded. After a successful installation on Windows the
// process has ended.
[[nodiscard]] std::expected<void, UpdateError> runUpdateTask(const shell::ApplicationHandle& app,
                                                             const UpdateTaskServices& services);

// Runs the pass detached on the background runtime once updateTaskDelay has
// passed, and drops its outcome. Returns at once; process exit never waits.
void startUpdateTask(const shell::ApplicationHandle& app, UpdateTaskServices services = {});

}  // namespace qm::update
