// The running application object: one per process, reached from any thread
// through shared handles.
#pragma once

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/application_config.hpp"
#include "shell/background_runtime.hpp"
#include "shell/fatal.hpp"
#include "shell/shell_component.hpp"
#include "shell/window_host.hpp"

namespace qm::shell {

class Application;
using ApplicationHandle = std::shared_ptr<Application>;

struct SetupError {
  std::string message;
};
using SetupStep = std::function<std::expected<void, SetupError>(const ApplicationHandle&)>;

class Application : public std::enable_shared_from_this<Application> {
 public:
  Application(ApplicationConfig config, std::vector<std::unique_ptr<ShellComponent>> components, SetupStep setup,
              std::string pageBridgeKey, WindowHost& host);

  [[nodiscard]] const ApplicationConfig& config() const { return config_; }
  [[nodiscard]] WindowHost& windowHost() const { return host_; }
  [[nodiscard]] const std::string& pageBridgeKey() const { return pageBridgeKey_; }

  [[nodiscard]] std::optional<WindowId> findWindow(std::string_view label) const { return host_.findWindow(label); }

  // Runs the task detached on the background runtime, created on first use.
  void startBackgroundTask(std::function<void()> task, std::chrono::milliseconds delay = std::chrono::milliseconds{0});

  // Typed state store: at most one object per type. Getting a type that was
  // never put is a programming error and fatal.
  template <typename T>
  void putState(T value) {
    std::lock_guard lock(stateMutex_);
    state_[std::type_index(typeid(T))] = std::make_shared<T>(std::move(value));
  }
  // The object of the type, or null when none was put.
  template <typename T>
  [[nodiscard]] const T* findState() const {
    std::lock_guard lock(stateMutex_);
    auto found = state_.find(std::type_index(typeid(T)));
    return found == state_.end() ? nullptr : std::static_pointer_cast<const T>(found->second).get();
  }
  template <typename T>
  [[nodiscard]] const T& getState() const {
    std::lock_guard lock(stateMutex_);
    auto found = state_.find(std::type_index(typeid(T)));
    if (found == state_.end()) fatal("state not managed for the requested type", typeid(T).name());
    return *std::static_pointer_cast<const T>(found->second);
  }

  // Components, in registration order; each call holds the list's lock.
  [[nodiscard]] std::expected<void, ComponentError> initialiseComponents();
  [[nodiscard]] bool componentsAllowNavigation(const url::Url& target);
  void deliverToComponents(LoopEvent event);

  // The setup step is taken out and run exactly once.
  [[nodiscard]] std::expected<void, SetupError> runSetupOnce();

  // Releases the host resources page commands created. No page of this
  // program can run a command, so the tables stay empty.
  void exitCleanup();

 private:
  ApplicationConfig config_;
  std::mutex componentsMutex_;
  std::vector<std::unique_ptr<ShellComponent>> components_;
  std::optional<SetupStep> setup_;
  std::string pageBridgeKey_;
  WindowHost& host_;
  mutable std::mutex stateMutex_;
  // Ordered by type_info::before, never compared with type_info's ==: GCC
  // 12's static libstdc++ for MinGW also defines that == in tinfo.o, so a
  // file that emits its own copy of the inline one fails the link.
  std::map<std::type_index, std::shared_ptr<void>> state_;
  std::once_flag runtimeOnce_;
  std::unique_ptr<BackgroundRuntime> runtime_;
  std::mutex resourcesMutex_;
  std::vector<std::shared_ptr<void>> hostResources_;
};

}  // namespace qm::shell
