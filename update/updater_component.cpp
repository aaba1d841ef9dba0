#include "update/updater_component.hpp"

#include "app/application.hpp"
#include "update/update_settings.hpp"

namespace qm::update {

std::expected<void, app::ComponentError> UpdaterComponent::initialise(app::Application& app,
                                                                      const nlohmann::json& section) {
  auto settings = parseUpdateSettings(section);
  if (!settings) return std::unexpected(app::ComponentError{settings.error().message});
  app.putState(std::move(*settings));
  return {};
}

}  // namespace qm::update
