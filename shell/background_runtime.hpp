// The background task runtime: a small pool of detached worker threads and a
// timer, created on first use. Process exit never waits for it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace qm::shell {

class BackgroundRuntime {
 public:
  explicit BackgroundRuntime(unsigned workerCount = 2);
  ~BackgroundRuntime();
  BackgroundRuntime(const BackgroundRuntime&) = delete;
  BackgroundRuntime& operator=(const BackgroundRuntime&) = delete;

  // Runs task on a worker thread once delay has passed. Waiting for the timer
  // occupies no worker and holds no lock the caller can see.
  void spawn(std::function<void()> task, std::chrono::milliseconds delay = std::chrono::milliseconds{0});

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qm::shell
