// The update subsystem's shell component: at start-up it parses the
// configuration's updater section into UpdateSettings in the state store;
// at the program's orderly end it starts an installation held for it.
#pragma once

#include <memory>

#include "shell/shell_component.hpp"
#include "update/exit_install.hpp"

namespace qm::update {

class UpdaterComponent final : public shell::ShellComponent {
 public:
  [[nodiscard]] std::string_view name() const override { return "updater"; }
  [[nodiscard]] std::expected<void, shell::ComponentError> initialise(shell::Application& app,
                                                                      const nlohmann::json& section) override;
  void onLoopEvent(shell::Application& app, shell::LoopEvent event) override;

 private:
  std::shared_ptr<ExitInstall> exitInstall_ = std::make_shared<ExitInstall>();
};

}  // namespace qm::update
