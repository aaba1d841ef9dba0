/*
 * Runs tasks on detached worker threads, with one timer thread for delayed ones. A task without
 * delay goes straight to the queue; a delayed one waits in timers until the timer thread moves it
 * to that queue. One mutex guards both containers and the stop flag, with a separate condition for
 * the workers and for the timer.
 */
#include "shell/background_runtime.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "shell/fatal.hpp"

namespace qm::shell {

// Workers and the timer thread hold a reference to the shared state and are
// detached, so destroying the runtime (or ending the process) never waits.
struct BackgroundRuntime::Shared {
  std::mutex mutex;
  std::condition_variable ready;
  std::condition_variable timerChanged;
  std::deque<std::function<void()>> queue;
  // Ordered by due time, so begin() is the next timer; tasks due at the same instant are all kept.
  std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> timers;
  bool stopping = false;

  void enqueue(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      queue.push_back(std::move(task));
    }
    ready.notify_one();
  }
};

BackgroundRuntime::BackgroundRuntime(unsigned workerCount) : shared_(std::make_shared<Shared>()) {
  for (unsigned i = 0; i < workerCount; ++i) {
    std::thread([shared = shared_, i] {
      setCurrentThreadName("background-worker-" + std::to_string(i));
      for (;;) {
        std::function<void()> task;
        {
          std::unique_lock lock(shared->mutex);
          shared->ready.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
          // Tested before the queue is read, so tasks still waiting at destruction are dropped,
          // while a running one finishes.
          if (shared->stopping) return;
          task = std::move(shared->queue.front());
          shared->queue.pop_front();
        }
        // Runs without the lock, so a task may spawn others. An exception that escapes it ends the
        // process.
        task();
      }
    }).detach();
  }
  std::thread([shared = shared_] {
    setCurrentThreadName("background-timer");
    std::unique_lock lock(shared->mutex);
    for (;;) {
      if (shared->stopping) return;
      if (shared->timers.empty()) {
        shared->timerChanged.wait(lock);
        continue;
      }
      // Copied, because the wait below releases the lock and the map may change meanwhile. After a
      // wake-up the loop looks at begin() again, so a new, earlier timer is noticed.
      const auto due = shared->timers.begin()->first;
      if (std::chrono::steady_clock::now() < due) {
        shared->timerChanged.wait_until(lock, due);
        continue;
      }
      auto task = std::move(shared->timers.begin()->second);
      shared->timers.erase(shared->timers.begin());
      // Pushed directly, as enqueue would lock the mutex this thread already holds.
      shared->queue.push_back(std::move(task));
      shared->ready.notify_one();
    }
  }).detach();
}

BackgroundRuntime::~BackgroundRuntime() {
  {
    std::lock_guard lock(shared_->mutex);
    // Set under the mutex, so a thread between its check and its wait cannot miss the
    // notification.
    shared_->stopping = true;
  }
  shared_->ready.notify_all();
  shared_->timerChanged.notify_all();
}

void BackgroundRuntime::spawn(std::function<void()> task, std::chrono::milliseconds delay) {
  if (delay.count() <= 0) {
    shared_->enqueue(std::move(task));
    return;
  }
  {
    std::lock_guard lock(shared_->mutex);
    shared_->timers.emplace(std::chrono::steady_clock::now() + delay, std::move(task));
  }
  shared_->timerChanged.notify_one();
}

}  // namespace qm::shell
