// Process entry: registers the components in their fixed order and hands over
// to the start-up sequence, which never returns on a real window host.
#include "app/setup.hpp"
#include "app/startup.hpp"
#include "instance/instance_guard.hpp"
#include "shell/host_factory.hpp"
#include "shell/system.hpp"
#include "update/update_task.hpp"
#include "update/updater_component.hpp"

int main(int argc, char** argv) {
  using namespace qm;
  auto host = platform::createWindowHost();
  app::StartupParts parts;
  parts.arguments = sys::commandLineArguments(argc, argv);
  parts.components.push_back(instance::makeInstanceGuard());
  parts.components.push_back(std::make_unique<update::UpdaterComponent>());
  parts.setup = [](const shell::ApplicationHandle& application) {
    return app::setUpClient(application, [](const shell::ApplicationHandle& app) { update::startUpdateTask(app); });
  };
  return app::runApplication(*host, std::move(parts));
}
