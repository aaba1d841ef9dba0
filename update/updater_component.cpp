#include "update/updater_component.hpp"

#include "shell/application.hpp"
#include "update/update_settings.hpp"

namespace qm::update {

std::expected<void, shell::ComponentError> UpdaterComponent::initialise(shell::Application& app,
                                                                        const nlohmann::json& section) {
  auto settings = parseUpdateSettings(section);
  if (!settings) return std::unexpected(shell::ComponentError{settings.error().message});
  app.putState(std::move(*settings));
  return {};
}

}  // namespace qm::update
