#include "instance/activation.hpp"

namespace qm::instance {

void activateMainWindow(const shell::ApplicationHandle& app, const std::vector<std::string>& /*arguments*/,
                        const std::string& /*workingDirectory*/) {
  const auto window = app->findWindow("main");
  if (!window) return;
  // Focus first: it does nothing for a minimised window, which the restore
  // then brings back on its own.
  app->windowHost().focusWindow(*window);
  app->windowHost().unminimiseWindow(*window);
}

}  // namespace qm::instance
