// The WindowHost of the Linux client: GTK 3 windows holding WebKitGTK 4.1
// web views, on GLib's default main context.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <thread>

#include "app/window_host.hpp"

namespace qm::platform::gtk {

class HostWindow;

class GtkWindowHost final : public app::WindowHost {
 public:
  GtkWindowHost();
  ~GtkWindowHost() override;

  [[nodiscard]] std::expected<void, app::HostError> createEventLoop() override;
  int runEventLoop(app::LoopHandler handler) override;
  [[nodiscard]] std::expected<app::WindowId, app::HostError> createWindow(std::string_view label,
                                                                           const app::WindowSettings& window,
                                                                           app::WebViewSettings webView) override;
  [[nodiscard]] std::optional<app::WindowId> findWindow(std::string_view label) override;
  void focusWindow(app::WindowId window) override;
  void unminimiseWindow(app::WindowId window) override;
  void showErrorDialog(std::string_view title, std::string_view textWithLinks) override;
  [[nodiscard]] std::expected<void, app::HostError> openWithDefaultHandler(std::string_view url) override;
  [[nodiscard]] app::PageTransport pageTransport() const override;
  void runOnMainThread(std::function<void()> fn) override;
  [[noreturn]] void endProcess(int exitCode) override;

  // Called by a window when its top-level window has been destroyed.
  void windowDestroyed(app::WindowId id);
  // Delivers a window or web view event to the loop handler.
  void deliver(app::LoopEvent event);

 private:
  HostWindow* byId(app::WindowId id);

  std::thread::id mainThread_;
  bool loopCreated_ = false;
  app::LoopHandler handler_;
  app::WindowId nextId_ = 1;
  std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows_;
};

}  // namespace qm::platform::gtk
