#include "update/updater_component.hpp"

#include "shell/application.hpp"
#include "update/update_settings.hpp"

namespace qm::update {

std::expected<void, shell::ComponentError> UpdaterComponent::initialise(shell::Application& app,
                                                                        const nlohmann::json& section) {
  auto settings = parseUpdateSettings(section);
  if (!settings) return std::unexpected(shell::ComponentError{settings.error().message});
  app.putState(std::move(*settings));
  app.putState(ExitInstallHandle{exitInstall_});
  return {};
}

void UpdaterComponent::onLoopEvent(shell::Application& /*app*/, shell::LoopEvent event) {
  // Like every update failure, an installer that does not start is dropped:
  // the next launch checks again.
  if (event == shell::LoopEvent::Exit) (void)exitInstall_->startAtExit();
}

}  // namespace qm::update
