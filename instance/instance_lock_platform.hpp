// The operating system's side of the single-instance guard: a lock named
// after the application identifier that dies with its process, and a
// receiver through which a second launch reaches the lock holder.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "shell/window_host.hpp"

namespace qm::instance {

enum class LockOutcome {
  First,   // this process holds the lock, or the lock could not be made at all
  Second,  // another process of this user session holds it
};

// The running instance's receiver, as found by a second launch.
class HandoffTarget {
 public:
  virtual ~HandoffTarget() = default;
  // Delivers the payload and waits until the running instance has handled
  // it. A failed delivery is not reported: the sender ends either way.
  virtual void send(std::span<const std::uint8_t> payload) = 0;
};

// Gets the bytes of one hand-off on the main thread.
using PayloadReceiver = std::function<void(std::span<const std::uint8_t> payload)>;

class InstanceLockPlatform {
 public:
  virtual ~InstanceLockPlatform() = default;

  [[nodiscard]] virtual LockOutcome acquireLock() = 0;
  // Nothing when the lock holder has no receiver (still starting, or its
  // receiver could not be made).
  [[nodiscard]] virtual std::unique_ptr<HandoffTarget> findRunningInstance() = 0;
  // Failures are not reported: the instance then just cannot be reached.
  virtual void openReceiver(PayloadReceiver receiver) = 0;
  virtual void releaseLock() = 0;
  virtual void closeReceiver() = 0;
};

// The platform of this build (platform/win32 or platform/posix). The host
// carries hand-offs to the main thread where the platform needs that.
[[nodiscard]] std::unique_ptr<InstanceLockPlatform> createInstanceLockPlatform(std::string_view identifier,
                                                                               shell::WindowHost& host);

}  // namespace qm::instance
