#pragma once

#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "shell/loop_event.hpp"

namespace qm::url {
class Url;
}

namespace qm::shell {

class Application;

struct ComponentError {
  std::string message;
};

// An extension registered before start-up. Its steps run on the main thread
// in registration order while the component list's lock is held.
class ShellComponent {
 public:
  virtual ~ShellComponent() = default;

  // Also the key of the component's section in the configuration.
  [[nodiscard]] virtual std::string_view name() const = 0;

  // Called once during start-up; a failure is fatal.
  [[nodiscard]] virtual std::expected<void, ComponentError> initialise(Application& app,
                                                                       const nlohmann::json& section) = 0;

  // Consulted for top-level navigations the main window's policy allowed.
  [[nodiscard]] virtual bool allowNavigation(const url::Url& /*target*/) { return true; }

  virtual void onLoopEvent(Application& /*app*/, LoopEvent /*event*/) {}
};

}  // namespace qm::shell
