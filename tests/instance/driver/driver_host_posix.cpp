/*
 * Serves a queue of tasks on the thread that calls runEventLoop; no real window exists here.
 * runOnMainThread appends from any thread and wakes the loop, which runs tasks in order. stop sets
 * a flag, and the loop leaves once the queue is empty too, then reports ExitRequested and Exit.
 */
#include <condition_variable>
#include <deque>
#include <mutex>

#include "driver/driver_host.hpp"
#include "shell/system.hpp"

namespace qm::testing {

// A task queue served by the main thread.
struct DriverHost::Native {
  // Guards tasks and stopping.
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
};

DriverHost::DriverHost(Record& record, MainWindow mainWindow)
    : record_(record), mainWindow_(mainWindow), native_(std::make_unique<Native>()) {}
DriverHost::~DriverHost() = default;

std::expected<void, shell::HostError> DriverHost::createEventLoop() { return {}; }

int DriverHost::runEventLoop(shell::LoopHandler handler) {
  shell::LoopControl control;
  handler(shell::LoopEvent::Ready, control);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(native_->mutex);
      native_->wake.wait(lock, [this] { return native_->stopping || !native_->tasks.empty(); });
      // The wait ended with nothing queued, so stopping is set; tasks queued before stop still run
      // first.
      if (native_->tasks.empty()) break;
      task = std::move(native_->tasks.front());
      native_->tasks.pop_front();
    }
    // Run without the lock, as a task may call runOnMainThread or stop, which take the same mutex.
    task();
  }
  handler(shell::LoopEvent::ExitRequested, control);
  handler(shell::LoopEvent::Exit, control);
  return 0;
}

std::optional<shell::WindowId> DriverHost::findWindow(std::string_view label) {
  if (label != "main" || mainWindow_ == MainWindow::None) return std::nullopt;
  // The one id handed out, so focusWindow and unminimiseWindow need not look at theirs.
  return shell::WindowId{1};
}

void DriverHost::focusWindow(shell::WindowId /*window*/) { record_.write({{"event", "focusWindow"}}); }

void DriverHost::unminimiseWindow(shell::WindowId /*window*/) {
  mainWindow_ = MainWindow::Shown;
  record_.write({{"event", "unminimiseWindow"}, {"minimised", false}});
}

void DriverHost::runOnMainThread(std::function<void()> fn) {
  std::lock_guard lock(native_->mutex);
  native_->tasks.push_back(std::move(fn));
  native_->wake.notify_one();
}

void DriverHost::endProcess(int exitCode) { sys::exitProcess(exitCode); }

void DriverHost::stop() {
  std::lock_guard lock(native_->mutex);
  native_->stopping = true;
  native_->wake.notify_one();
}

}  // namespace qm::testing
