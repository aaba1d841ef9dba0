/*
 * Runs a Win32 message loop, with a real window when one is asked for. Tasks for the main thread
 * travel as heap-allocated functions in thread messages, which the loop takes over, runs and
 * frees. createEventLoop must come before another thread posts, and the host must be built, run
 * and destroyed on one thread, because the window and the message queue belong to it.
 */
#include <windows.h>

#include "driver/driver_host.hpp"
#include "platform/win32/window_activation.hpp"
#include "shell/system.hpp"

namespace qm::testing {

namespace {
constexpr UINT runTaskMessage = WM_APP + 1;
}

struct DriverHost::Native {
  DWORD mainThread = GetCurrentThreadId();
  HWND mainWindow = nullptr;
  ~Native() {
    if (mainWindow != nullptr) DestroyWindow(mainWindow);
  }
};

DriverHost::DriverHost(Record& record, MainWindow mainWindow)
    : record_(record), mainWindow_(mainWindow), native_(std::make_unique<Native>()) {}
DriverHost::~DriverHost() = default;

std::expected<void, shell::HostError> DriverHost::createEventLoop() {
  MSG message;
  // PostThreadMessageW fails for a thread without a queue, and a task posted then would be
  // dropped.
  PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);  // makes the thread's queue
  if (mainWindow_ == MainWindow::None) return {};
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"QmInstanceDriverMain";
  RegisterClassExW(&windowClass);
  native_->mainWindow = CreateWindowExW(0, windowClass.lpszClassName, L"main", WS_OVERLAPPEDWINDOW, 40, 40, 320, 200,
                                        nullptr, nullptr, windowClass.hInstance, nullptr);
  if (native_->mainWindow == nullptr) return std::unexpected(shell::HostError{"CreateWindowExW failed"});
  ShowWindow(native_->mainWindow, mainWindow_ == MainWindow::Minimised ? SW_SHOWMINIMIZED : SW_SHOW);
  return {};
}

int DriverHost::runEventLoop(shell::LoopHandler handler) {
  shell::LoopControl control;
  handler(shell::LoopEvent::Ready, control);
  MSG message;
  // GetMessageW gives 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Thread messages have no window, so DispatchMessageW could not deliver them.
    if (message.hwnd == nullptr && message.message == runTaskMessage) {
      // Takes back the ownership runOnMainThread gave up, so the task is freed even if it throws.
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(message.lParam));
      (*task)();
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  handler(shell::LoopEvent::ExitRequested, control);
  handler(shell::LoopEvent::Exit, control);
  return 0;
}

std::optional<shell::WindowId> DriverHost::findWindow(std::string_view label) {
  if (label != "main" || native_->mainWindow == nullptr) return std::nullopt;
  return reinterpret_cast<shell::WindowId>(native_->mainWindow);
}

void DriverHost::focusWindow(shell::WindowId window) {
  const auto handle = reinterpret_cast<HWND>(window);
  platform::win32::focusWindow(handle);
  record_.write({{"event", "focusWindow"}, {"foreground", GetForegroundWindow() == handle}});
}

void DriverHost::unminimiseWindow(shell::WindowId window) {
  const auto handle = reinterpret_cast<HWND>(window);
  platform::win32::unminimiseWindow(handle);
  record_.write({{"event", "unminimiseWindow"}, {"minimised", IsIconic(handle) != FALSE}});
}

void DriverHost::runOnMainThread(std::function<void()> fn) {
  // Already on the main thread, fn runs before this call returns instead of being queued.
  if (GetCurrentThreadId() == native_->mainThread) {
    fn();
    return;
  }
  auto task = std::make_unique<std::function<void()>>(std::move(fn));
  // Once posted, the loop owns the task; after a failed post the unique_ptr frees it unrun.
  if (PostThreadMessageW(native_->mainThread, runTaskMessage, 0, reinterpret_cast<LPARAM>(task.get()))) {
    (void)task.release();
  }
}

void DriverHost::endProcess(int exitCode) { sys::exitProcess(exitCode); }

// WM_QUIT goes to the calling thread's queue, so this must run on the main thread.
void DriverHost::stop() { PostQuitMessage(0); }

}  // namespace qm::testing
