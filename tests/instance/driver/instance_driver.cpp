// A process that runs the single-instance guard with the program's own code
// and records what happens to it. Configured through the environment so that
// its command line is exactly what it hands over:
//   QM_INSTANCE_ID      the application identifier (names the lock)
//   QM_INSTANCE_RECORD  file that receives one JSON line per event
//   QM_INSTANCE_MAIN    "shown" or "minimised": have a window labelled "main"
//   QM_INSTANCE_EXIT_WHEN_READY  "1": end after start-up through the exit
//                                 path, without running a loop
// A hand-off whose arguments include "--stop" ends the receiving instance
// through its normal exit path.
#include <algorithm>

#include "driver/driver_host.hpp"
#include "instance/instance_guard.hpp"
#include "shell/application.hpp"
#include "shell/launch_arguments.hpp"
#include "shell/system.hpp"

using namespace qm;

int main(int argc, char** argv) {
  const auto identifier = sys::environmentVariable("QM_INSTANCE_ID");
  const auto recordPath = sys::environmentVariable("QM_INSTANCE_RECORD");
  if (!identifier || !recordPath) return 2;
  const std::string mainMode = sys::environmentVariable("QM_INSTANCE_MAIN").value_or("");
  const bool exitWhenReady = sys::environmentVariable("QM_INSTANCE_EXIT_WHEN_READY") == "1";

  testing::Record record(*recordPath);
  testing::DriverHost host(record, mainMode == "shown"       ? testing::MainWindow::Shown
                                   : mainMode == "minimised" ? testing::MainWindow::Minimised
                                                             : testing::MainWindow::None);

  auto callback = [&record, &host](const shell::ApplicationHandle& app, const std::vector<std::string>& arguments,
                                   const std::string& workingDirectory) {
    record.write({{"event", "handoff"}, {"cwd", workingDirectory}, {"args", arguments}});
    instance::activateMainWindow(app, arguments, workingDirectory);
    if (std::ranges::find(arguments, "--stop") != arguments.end()) host.stop();
  };
  auto guard = std::make_unique<instance::InstanceGuard>(callback, instance::createInstanceLockPlatform);
  const instance::InstanceGuard& guardState = *guard;
  std::vector<std::unique_ptr<shell::ShellComponent>> components;
  components.push_back(std::move(guard));

  shell::ApplicationConfig config;
  config.identifier = *identifier;
  auto application = std::make_shared<shell::Application>(std::move(config), std::move(components), shell::SetupStep{},
                                                          "driver", host);
  if (!host.createEventLoop()) return 3;
  application->putState(shell::LaunchArguments{sys::commandLineArguments(argc, argv)});
  if (!application->initialiseComponents()) return 4;
  record.write({{"event", "ready"}, {"armed", guardState.state() == instance::InstanceGuard::State::Armed}});
  if (exitWhenReady) {
    // The exit path without a loop: the guard lets go of lock and receiver.
    application->deliverToComponents(shell::LoopEvent::Exit);
    application->exitCleanup();
    return 0;
  }

  return host.runEventLoop([&](shell::LoopEvent event, shell::LoopControl&) {
    application->deliverToComponents(event);
    if (event != shell::LoopEvent::Exit) return;
    application->exitCleanup();
    record.write({{"event", "exit"}});
  });
}
