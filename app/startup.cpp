#include "app/startup.hpp"

#include <array>

#include "app/fatal.hpp"
#include "app/launch_arguments.hpp"
#include "app/system.hpp"
#include "app/z85.hpp"

namespace qm::app {

std::string makePageBridgeKey() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = sys::fillRandom(bytes); !filled) fatal("failed to create the page bridge key", filled.error().message);
  auto key = z85Encode(bytes);
  if (!key) fatal("failed to encode the page bridge key", key.error().message);
  return *key;
}

namespace {

ApplicationConfig buildConfigOnLargeStack() {
  std::optional<ApplicationConfig> config;
  auto ran = sys::runOnThreadWithStack(configThreadStackBytes, [&config] {
    setCurrentThreadName("config");
    config = buildApplicationConfig();
  });
  if (!ran) fatal("unable to create thread with 8MiB stack", ran.error().message);
  return std::move(*config);
}

void handleLoopEvent(Application& app, LoopEvent event) {
  switch (event) {
    case LoopEvent::Ready: {
      // The configuration lists no windows of its own; the setup step creates
      // the only one.
      if (auto setup = app.runSetupOnce(); !setup) fatal(setupFailedMessage, setup.error().message);
      app.deliverToComponents(event);
      break;
    }
    case LoopEvent::ExitRequested:
      break;  // never prevented
    case LoopEvent::Exit:
      app.deliverToComponents(event);
      app.exitCleanup();
      break;
    case LoopEvent::WindowEvent:
      app.deliverToComponents(event);
      break;
  }
}

}  // namespace

int runApplication(WindowHost& host, StartupParts parts) {
  setCurrentThreadName("main");
  // 1. The page bridge key; the scripts embedding it are made with the window.
  std::string key = makePageBridgeKey();
  // 2-4. Components and the setup step are registered in `parts`.
  // 5. The configuration record, on the configuration thread.
  ApplicationConfig config = buildConfigOnLargeStack();
  // 6. The application. No private web view runtime folder is configured, so
  // no browser folder is set in the environment.
  auto app = std::make_shared<Application>(std::move(config), std::move(parts.components), std::move(parts.setup),
                                           std::move(key), host);
  // 7. The event loop, the launch arguments, then the components in order.
  if (auto loop = host.createEventLoop(); !loop) fatal(runErrorMessage, loop.error().message);
  app->putState(LaunchArguments{std::move(parts.arguments)});
  if (auto initialised = app->initialiseComponents(); !initialised) {
    fatal(runErrorMessage, initialised.error().message);
  }
  // 8. The loop; real hosts end the process inside it.
  return host.runEventLoop([app](LoopEvent event, LoopControl&) { handleLoopEvent(*app, event); });
}

}  // namespace qm::app
