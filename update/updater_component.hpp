// The update subsystem's shell component: at start-up it parses the
// configuration's updater section into UpdateSettings in the state store.
#pragma once

#include "shell/shell_component.hpp"

namespace qm::update {

class UpdaterComponent final : public shell::ShellComponent {
 public:
  [[nodiscard]] std::string_view name() const override { return "updater"; }
  [[nodiscard]] std::expected<void, shell::ComponentError> initialise(shell::Application& app,
                                                                      const nlohmann::json& section) override;
};

}  // namespace qm::update
