/*
 * Holds the configuration, the ordered components, the one-time setup step and the background
 * runtime, and passes calls on to them. Calls to components are serialised by componentsMutex_;
 * host resources have a lock of their own, and runSetupOnce takes none.
 */
#include "shell/application.hpp"

namespace qm::shell {

Application::Application(ApplicationConfig config, std::vector<std::unique_ptr<ShellComponent>> components,
                         SetupStep setup, std::string pageBridgeKey, WindowHost& host)
    : config_(std::move(config)),
      components_(std::move(components)),
      setup_(std::move(setup)),
      pageBridgeKey_(std::move(pageBridgeKey)),
      host_(host) {}

void Application::startBackgroundTask(std::function<void()> task, std::chrono::milliseconds delay) {
  // Threads that arrive together on first use wait here until the runtime exists.
  std::call_once(runtimeOnce_, [this] { runtime_ = std::make_unique<BackgroundRuntime>(); });
  runtime_->spawn(std::move(task), delay);
}

std::expected<void, ComponentError> Application::initialiseComponents() {
  // Held while the components run, so a component must not call back into a method that takes this
  // lock on the same thread.
  std::lock_guard lock(componentsMutex_);
  static const nlohmann::json noSection;  // null: the component has no section
  for (auto& component : components_) {
    const auto found = config_.plugins.find(std::string(component->name()));
    const nlohmann::json& section = found != config_.plugins.end() ? *found : noSection;
    // The first failure ends the loop: earlier components stay initialised, later ones are not
    // touched.
    if (auto done = component->initialise(*this, section); !done) return done;
  }
  return {};
}

bool Application::componentsAllowNavigation(const url::Url& target) {
  std::lock_guard lock(componentsMutex_);
  for (auto& component : components_) {
    if (!component->allowNavigation(target)) return false;
  }
  return true;
}

void Application::deliverToComponents(LoopEvent event) {
  std::lock_guard lock(componentsMutex_);
  for (auto& component : components_) component->onLoopEvent(*this, event);
}

std::expected<void, SetupError> Application::runSetupOnce() {
  if (!setup_) return {};
  SetupStep step = std::move(*setup_);
  // Emptied before the step runs, so a nested call finds nothing to do. shared_from_this needs the
  // application to be owned by a shared_ptr already, or it throws.
  setup_.reset();
  return step(shared_from_this());
}

void Application::exitCleanup() {
  std::lock_guard lock(resourcesMutex_);
  hostResources_.clear();
}

}  // namespace qm::shell
