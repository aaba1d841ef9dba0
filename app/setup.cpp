#include "app/setup.hpp"

#include "app/main_window.hpp"

namespace qm::app {

std::expected<void, shell::SetupError> setUpClient(
    const shell::ApplicationHandle& app, const std::function<void(const shell::ApplicationHandle&)>& startUpdates) {
  // The window first: an update found before it exists would have nowhere
  // to show the user what happens.
  if (auto window = createMainWindow(app); !window) return std::unexpected(window.error());
  startUpdates(app);
  return {};
}

}  // namespace qm::app
