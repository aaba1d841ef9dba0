/*
 * Settles under one mutex whether an installer is started at exit or refused, depending on whether
 * keep or startAtExit locks first.
 */
#include "update/exit_install.hpp"

namespace qm::update {

bool ExitInstall::keep(std::unique_ptr<PendingInstall> install) {
  std::lock_guard lock(mutex_);
  if (exiting_) return false;
  install_ = std::move(install);
  return true;
}

std::expected<void, UpdateError> ExitInstall::startAtExit() {
  std::lock_guard lock(mutex_);
  if (exiting_) return {};  // started once at most
  exiting_ = true;
  if (!install_) return {};
  return install_->start();
}

}  // namespace qm::update
