// The Win32 + WebView2 window host: the message loop of the process's first
// thread, the main window with its web view, and the missing-runtime dialog.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/webview2/loader.hpp"
#include "platform/win32/main_window.hpp"
#include "platform/win32/notification_icon.hpp"
#include "platform/win32_common/handles.hpp"
#include "shell/window_host.hpp"

namespace qm::platform::win32 {

// The content of the dialog shown when no WebView2 runtime is available.
extern const std::wstring_view missingRuntimeDialogContent;

// Apart from runOnMainThread, the methods take no lock and work on windows and state of the loop's
// thread, so they belong on that thread. Copying is deleted because the message window and the
// window callbacks hold this object's address.
class WindowHost final : public shell::WindowHost {
 public:
  WindowHost() = default;
  WindowHost(const WindowHost&) = delete;
  WindowHost& operator=(const WindowHost&) = delete;
  ~WindowHost() override;

  [[nodiscard]] std::expected<void, shell::HostError> createEventLoop() override;
  // Does not return: after the Exit event the process ends with code 0.
  int runEventLoop(shell::LoopHandler handler) override;
  // On success the id is the window's handle value. It is also returned when the user closed the
  // window during creation, so a caller must not take success as proof that the window is still
  // open.
  [[nodiscard]] std::expected<shell::WindowId, shell::HostError> createWindow(std::string_view label,
                                                                              const shell::WindowSettings& window,
                                                                              shell::WebViewSettings webView) override;
  [[nodiscard]] std::optional<shell::WindowId> findWindow(std::string_view label) override;
  void focusWindow(shell::WindowId window) override;
  void unminimiseWindow(shell::WindowId window) override;
  [[nodiscard]] std::expected<void, shell::HostError> loadUrl(shell::WindowId window, std::string_view url) override;
  void closeWindow(shell::WindowId window) override;
  [[nodiscard]] std::expected<void, shell::HostError> addNotificationIcon(
      shell::NotificationIconSettings settings) override;
  [[nodiscard]] bool notificationIconShown() override;
  void showErrorDialog(std::string_view title, std::string_view textWithLinks) override;
  [[nodiscard]] std::expected<void, shell::HostError> openWithDefaultHandler(std::string_view url,
                                                                             shell::OpenOutcome outcome) override;
  void showBadge(shell::WindowId window, const webhost::Badge& badge) override;
  // Accepts calls from other threads, and before the loop exists.
  void runOnMainThread(std::function<void()> fn) override;
  [[noreturn]] void endProcess(int exitCode) override;

 private:
  static LRESULT CALLBACK messageWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  shell::LoopControl deliver(shell::LoopEvent event);
  void onWindowDestroyed(const std::string& label, HWND window);
  void runQueuedCalls();
  [[nodiscard]] MainWindow* registeredWindow(shell::WindowId id) const;

  // Zero until createEventLoop has succeeded; the other methods use it as the sign that the loop
  // exists.
  DWORD mainThreadId_ = 0;
  UniqueWindow messageWindow_;
  // The same handle as messageWindow_, in a form other threads can read; null means a queued call
  // waits for createEventLoop to post.
  std::atomic<HWND> messageWindowHandle_{nullptr};
  std::optional<webview2::Loader> loader_;
  // Settled once in createEventLoop, so a runtime installed later is not noticed by this process.
  bool runtimeAvailable_ = false;
  shell::LoopHandler handler_;
  // Keyed by label; std::less<> allows lookup by string_view without building a string. An entry
  // is added only once its web view is attached.
  std::map<std::string, std::unique_ptr<MainWindow>, std::less<>> windows_;
  // The window createWindow is making, and whether the user closed it
  // before its web view was ready.
  std::string creatingLabel_;
  bool closedWhileCreating_ = false;
  // Guards queue_ alone, and is not held while the calls run.
  std::mutex queueMutex_;
  std::vector<std::function<void()>> queue_;
  std::unique_ptr<NotificationIcon> notificationIcon_;
};

}  // namespace qm::platform::win32
