/*
 * Decides at start-up whether this process stays or gives way. initialise builds the platform and
 * asks it for the lock; the holder opens a receiver that decodes each payload and passes it to the
 * activation callback, while a later launch goes through handOver. state_ links this to
 * onLoopEvent, which has something to undo only after the armed path.
 */
#include "instance/instance_guard.hpp"

#include "instance/handoff_payload.hpp"
#include "shell/launch_arguments.hpp"
#include "shell/system.hpp"

namespace qm::instance {

InstanceGuard::InstanceGuard(ActivationCallback callback, PlatformFactory platformFactory)
    : callback_(std::move(callback)), platformFactory_(std::move(platformFactory)) {}

std::expected<void, shell::ComponentError> InstanceGuard::initialise(shell::Application& app,
                                                                     const nlohmann::json& /*section*/) {
  platform_ = platformFactory_(app.config().identifier, app.windowHost());
  if (platform_->acquireLock() == LockOutcome::Second) {
    if (auto target = platform_->findRunningInstance()) handOver(app, *target);
    // The lock holder cannot be reached: run on as an independent instance
    // that later launches cannot reach either.
    callback_ = nullptr;
    // state_ stays Unarmed here, so a later Exit event neither releases a lock nor closes a
    // receiver.
    return {};
  }
  platform_->openReceiver(
      [handle = app.shared_from_this(), callback = std::move(callback_)](std::span<const std::uint8_t> payload) {
        const Handoff handoff = decodeHandoffPayload(payload);
        callback(handle, handoff.arguments, handoff.workingDirectory);
      });
  state_ = State::Armed;
  return {};
}

void InstanceGuard::handOver(shell::Application& app, HandoffTarget& target) {
  const auto& arguments = app.getState<shell::LaunchArguments>().arguments;
  // send returns only after the running instance has handled the payload, so clean-up and the end
  // of the process must follow it.
  target.send(encodeHandoffPayload(sys::currentDirectory(), arguments));
  app.exitCleanup();
  app.windowHost().endProcess(0);
}

void InstanceGuard::onLoopEvent(shell::Application& /*app*/, shell::LoopEvent event) {
  if (event != shell::LoopEvent::Exit || state_ != State::Armed) return;
  // The lock first, the receiver second.
  platform_->releaseLock();
  platform_->closeReceiver();
  // Leaving Armed makes a repeated Exit event a no-op.
  state_ = State::Released;
}

std::unique_ptr<shell::ShellComponent> makeInstanceGuard(ActivationCallback callback) {
  return std::make_unique<InstanceGuard>(std::move(callback), createInstanceLockPlatform);
}

}  // namespace qm::instance
