// One instance per user session. The first launch takes the lock and opens
// its receiver; a later launch hands its working directory and arguments to
// the first and ends with exit code 0.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "instance/activation.hpp"
#include "instance/instance_lock_platform.hpp"
#include "shell/shell_component.hpp"

namespace qm::instance {

using PlatformFactory =
    std::function<std::unique_ptr<InstanceLockPlatform>(std::string_view identifier, shell::WindowHost& host)>;

class InstanceGuard final : public shell::ShellComponent {
 public:
  enum class State {
    Unarmed,   // not started, or another instance holds the lock but has no receiver
    Armed,     // this process holds the lock and its receiver is open
    Released,  // the exit step has run
  };

  InstanceGuard(ActivationCallback callback, PlatformFactory platformFactory);

  [[nodiscard]] std::string_view name() const override { return "single-instance"; }

  // Takes the lock, or hands the launch over and ends the process with exit
  // code 0. Never fails.
  [[nodiscard]] std::expected<void, shell::ComponentError> initialise(shell::Application& app,
                                                                      const nlohmann::json& section) override;

  // The exit step runs on Exit; every other event is ignored.
  void onLoopEvent(shell::Application& app, shell::LoopEvent event) override;

  [[nodiscard]] State state() const { return state_; }

 private:
  // Ends the process through the window host.
  void handOver(shell::Application& app, HandoffTarget& target);

  ActivationCallback callback_;
  PlatformFactory platformFactory_;
  std::unique_ptr<InstanceLockPlatform> platform_;
  State state_ = State::Unarmed;
};

// The guard start-up registers first, on this build's platform.
[[nodiscard]] std::unique_ptr<shell::ShellComponent> makeInstanceGuard(
    ActivationCallback callback = activateMainWindow);

}  // namespace qm::instance
