// One instance per user session. The first launch takes the lock and opens
// its receiver; a later launch hands its working directory and arguments to
// the first and ends with exit code 0.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/shell_component.hpp"
#include "instance/activation.hpp"
#include "instance/instance_lock_platform.hpp"

namespace qm::instance {

using PlatformFactory =
    std::function<std::unique_ptr<InstanceLockPlatform>(std::string_view identifier, app::WindowHost& host)>;

class InstanceGuard final : public app::ShellComponent {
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
  [[nodiscard]] std::expected<void, app::ComponentError> initialise(app::Application& app,
                                                                    const nlohmann::json& section) override;

  // The exit step runs on Exit; every other event is ignored.
  void onLoopEvent(app::Application& app, app::LoopEvent event) override;

  [[nodiscard]] State state() const { return state_; }

 private:
  // Ends the process through the window host.
  void handOver(app::Application& app, HandoffTarget& target);

  ActivationCallback callback_;
  PlatformFactory platformFactory_;
  std::unique_ptr<InstanceLockPlatform> platform_;
  State state_ = State::Unarmed;
};

// The guard start-up registers first, on this build's platform.
[[nodiscard]] std::unique_ptr<app::ShellComponent> makeInstanceGuard(ActivationCallback callback = activateMainWindow);

}  // namespace qm::instance
