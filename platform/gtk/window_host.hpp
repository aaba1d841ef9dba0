// The WindowHost of the Linux client: GTK 3 windows holding WebKitGTK 4.1
// web views, on GLib's default main context.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/gtk/gl_renderer.hpp"
#include "shell/window_host.hpp"

namespace qm::platform::gtk {

class MainWindow;
class NotificationIcon;

class WindowHost final : public shell::WindowHost {
 public:
  WindowHost();
  ~WindowHost() override;

  [[nodiscard]] std::expected<void, shell::HostError> createEventLoop() override;
  int runEventLoop(shell::LoopHandler handler) override;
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
  [[nodiscard]] shell::PageTransport pageTransport() const override;
  void showBadge(shell::WindowId window, const webhost::Badge& badge) override;
  void runOnMainThread(std::function<void()> fn) override;
  [[noreturn]] void endProcess(int exitCode) override;

  // Called by a window when its top-level window has been destroyed.
  void windowDestroyed(shell::WindowId id);
  // Delivers a window or web view event to the loop handler.
  void deliver(shell::LoopEvent event);

 private:
  MainWindow* byId(shell::WindowId id);

  std::thread::id mainThread_;
  bool loopCreated_ = false;
  shell::LoopHandler handler_;
  shell::WindowId nextId_ = 1;
  std::map<std::string, std::unique_ptr<MainWindow>, std::less<>> windows_;
  // Shared with the openings' threads, which may outlive a test's host.
  std::shared_ptr<std::atomic<int>> openingsUnderWay_ = std::make_shared<std::atomic<int>>(0);
  // Found while start-up goes on; taken when the first web view is made.
  std::optional<GlRendererProbe> glRenderer_;
  std::unique_ptr<NotificationIcon> notificationIcon_;
};

}  // namespace qm::platform::gtk
