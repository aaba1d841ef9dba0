#include "app/background.hpp"

#include "app/main_window.hpp"
#include "shell/background_window.hpp"
#include "shell/launch_arguments.hpp"

namespace qm::app {

void prepareBackgroundWindow(const shell::ApplicationHandle& app, shell::WindowSettings& window) {
  // A process without launch arguments (a test's) starts shown.
  const auto* launch = app->findState<shell::LaunchArguments>();
  window.startHidden = launch != nullptr && shell::startsInBackground(launch->arguments);
  shell::BackgroundWindow state;
  state.hidden->store(window.startHidden);
  window.onHiddenChanged = [hidden = state.hidden](bool now) { hidden->store(now); };
  app->putState(std::move(state));
  // Without an icon to bring it back, hiding would strand the user: the
  // window closes as it does without the feature.
  shell::WindowHost& host = app->windowHost();
  window.hideOnClose = [&host] { return host.notificationIconShown(); };
}

std::expected<void, shell::HostError> addBackgroundIcon(const shell::ApplicationHandle& app) {
  const shell::ApplicationConfig& config = app->config();
  // Weak: the host keeps the callbacks, and the application keeps the host.
  const std::weak_ptr<shell::Application> weak = app;
  shell::NotificationIconSettings icon{
      .tooltip = config.displayName,
      .icon = config.defaultWindowIcon,
      .openLabel = "Open " + config.displayName,
      .quitLabel = "Quit",
      .onOpen =
          [weak] {
            const auto strong = weak.lock();
            if (!strong) return;
            const auto window = strong->findWindow(mainWindowLabel);
            if (!window) return;
            strong->windowHost().focusWindow(*window);
            strong->windowHost().unminimiseWindow(*window);
          },
      .onQuit =
          [weak] {
            const auto strong = weak.lock();
            if (!strong) return;
            if (const auto window = strong->findWindow(mainWindowLabel)) strong->windowHost().closeWindow(*window);
          },
  };
  return app->windowHost().addNotificationIcon(std::move(icon));
}

}  // namespace qm::app
