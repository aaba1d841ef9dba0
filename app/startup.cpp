#include "app/startup.hpp"

#include <array>
#include <cstdio>

#include "crypto/z85.hpp"
#include "shell/fatal.hpp"
#include "shell/launch_arguments.hpp"
#include "shell/startup_trace.hpp"
#include "shell/system.hpp"

namespace qm::app {

std::string makePageBridgeKey() {
  std::array<std::uint8_t, 16> bytes{};
  if (auto filled = sys::fillRandom(bytes); !filled)
    shell::fatal("failed to create the page bridge key", filled.error().message);
  auto key = crypto::z85Encode(bytes);
  if (!key) shell::fatal("failed to encode the page bridge key", key.error().message);
  return *key;
}

namespace {

shell::ApplicationConfig buildConfigOnLargeStack() {
  std::optional<shell::ApplicationConfig> config;
  auto ran = sys::runOnThreadWithStack(configThreadStackBytes, [&config] {
    shell::setCurrentThreadName("config");
    config = shell::buildApplicationConfig();
  });
  if (!ran) shell::fatal("unable to create thread with 8MiB stack", ran.error().message);
  return std::move(*config);
}

void handleLoopEvent(shell::Application& app, shell::LoopEvent event) {
  switch (event) {
    case shell::LoopEvent::Ready: {
      shell::startupMark("loop running");
      // The configuration lists no windows of its own; the setup step creates
      // the only one.
      if (auto setup = app.runSetupOnce(); !setup) shell::fatal(setupFailedMessage, setup.error().message);
      app.deliverToComponents(event);
      break;
    }
    case shell::LoopEvent::ExitRequested: break;  // never prevented
    case shell::LoopEvent::Exit:
      app.deliverToComponents(event);
      app.exitCleanup();
      break;
    case shell::LoopEvent::WindowEvent: app.deliverToComponents(event); break;
  }
}

}  // namespace

int runApplication(shell::WindowHost& host, StartupParts parts) {
  shell::setCurrentThreadName("main");
  shell::startupMark("main");
  // 1. The page bridge key; the scripts embedding it are made with the window.
  std::string key = makePageBridgeKey();
  // 2-4. Components and the setup step are registered in `parts`.
  // 5. The configuration record, on the configuration thread.
  shell::ApplicationConfig config = buildConfigOnLargeStack();
  shell::startupMark("configuration built");
  // The shell identity before any window, the loop's own included. Without
  // it the program still runs, grouped and named by its executable.
  if (auto identity = sys::setApplicationIdentity(config.identifier); !identity) {
    std::fprintf(stderr, "%s\n", identity.error().message.c_str());
  }
  // 6. The application. No private web view runtime folder is configured, so
  // no browser folder is set in the environment.
  auto app = std::make_shared<shell::Application>(std::move(config), std::move(parts.components),
                                                  std::move(parts.setup), std::move(key), host);
  // 7. The event loop, the launch arguments, then the components in order.
  if (auto loop = host.createEventLoop(); !loop) shell::fatal(runErrorMessage, loop.error().message);
  shell::startupMark("event loop created");
  app->putState(shell::LaunchArguments{std::move(parts.arguments)});
  if (auto initialised = app->initialiseComponents(); !initialised) {
    shell::fatal(runErrorMessage, initialised.error().message);
  }
  shell::startupMark("components initialised");
  // 8. The loop; real hosts end the process inside it.
  return host.runEventLoop([app](shell::LoopEvent event, shell::LoopControl&) { handleLoopEvent(*app, event); });
}

}  // namespace qm::app
