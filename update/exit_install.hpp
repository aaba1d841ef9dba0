// The installation that waits for the program's orderly end: the update
// task leaves its prepared installer here, and the updater component starts
// it when the run loop ends (LoopEvent::Exit). A process that ends any other
// way (killed, logoff, shutdown) starts nothing, and the next run checks,
// downloads and verifies again.
#pragma once

#include <expected>
#include <memory>
#include <mutex>

#include "update/installer.hpp"

namespace qm::update {

class ExitInstall {
 public:
  // Keeps the installer for the exit. Once the exit has begun it is refused
  // (and dropped, its package released): the program is going away.
  [[nodiscard]] bool keep(std::unique_ptr<PendingInstall> install);

  // Starts the kept installer, if there is one, on the first call only, and
  // refuses any installer kept later.
  // The installer stays held until the process ends, so the package the
  // installer reads is still the one verified.
  [[nodiscard]] std::expected<void, UpdateError> startAtExit();

 private:
  std::mutex mutex_;
  std::unique_ptr<PendingInstall> install_;
  bool exiting_ = false;
};

// The state-store entry through which the update task reaches the
// component's ExitInstall.
struct ExitInstallHandle {
  std::shared_ptr<ExitInstall> install;
};

}  // namespace qm::update
