#include "instance/activation.hpp"

#include "shell/deep_link.hpp"

namespace qm::instance {

void activateMainWindow(const shell::ApplicationHandle& app, const std::vector<std::string>& arguments,
                        const std::string& /*workingDirectory*/) {
  const auto window = app->findWindow("main");
  if (!window) return;
  // A launch with a link (only in a build that opens links) loads its page;
  // a refused link or any other launch only brings the window forward. A
  // failed load leaves the window on its page.
  if (auto page = shell::launchPage(arguments)) (void)app->windowHost().loadUrl(*window, *page);
  // Focus first: it does nothing for a minimised window, which the restore
  // then brings back on its own.
  app->windowHost().focusWindow(*window);
  app->windowHost().unminimiseWindow(*window);
}

}  // namespace qm::instance
