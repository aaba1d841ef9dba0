// The window host of the instance driver: a bare event loop and, on request,
// a stand-in "main" window. Each line the driver writes to its record file is
// one JSON object.
#pragma once

#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/window_host.hpp"

namespace qm::testing {

// Appends JSON lines to a file that another process can read while this one runs.
class Record {
 public:
  explicit Record(const std::string& path) : out_(path, std::ios::app) {}
  void write(const nlohmann::json& line) {
    // Compact output escapes line breaks inside strings, so an object stays on one line. The
    // replace handler turns invalid UTF-8 into U+FFFD, where the default would throw.
    out_ << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    // Flushed per line, so a reader sees the event at once and a killed process keeps what it
    // recorded.
    out_.flush();
  }

 private:
  std::ofstream out_;
};

// None makes findWindow find nothing; the other two give the window its state at the start.
enum class MainWindow { None, Shown, Minimised };

// Answers the shell's window calls for a test: some become record lines, others are refused with
// an error. Native holds what differs per platform, and each platform source defines it along with
// the loop.
class DriverHost final : public shell::WindowHost {
 public:
  DriverHost(Record& record, MainWindow mainWindow);
  ~DriverHost() override;

  std::expected<void, shell::HostError> createEventLoop() override;
  int runEventLoop(shell::LoopHandler handler) override;
  std::expected<shell::WindowId, shell::HostError> createWindow(std::string_view label, const shell::WindowSettings&,
                                                                shell::WebViewSettings) override {
    return std::unexpected(shell::HostError{"the driver makes no window for " + std::string(label)});
  }
  std::optional<shell::WindowId> findWindow(std::string_view label) override;
  void focusWindow(shell::WindowId window) override;
  void unminimiseWindow(shell::WindowId window) override;
  std::expected<void, shell::HostError> loadUrl(shell::WindowId, std::string_view url) override {
    record_.write({{"event", "loadUrl"}, {"url", url}});
    return {};
  }
  void closeWindow(shell::WindowId window) override { record_.write({{"event", "closeWindow"}, {"window", window}}); }
  std::expected<void, shell::HostError> addNotificationIcon(shell::NotificationIconSettings) override {
    return std::unexpected(shell::HostError{"the driver shows no notification icon"});
  }
  bool notificationIconShown() override { return false; }
  void showErrorDialog(std::string_view title, std::string_view text) override {
    record_.write({{"event", "errorDialog"}, {"title", title}, {"text", text}});
  }
  std::expected<void, shell::HostError> openWithDefaultHandler(std::string_view url, shell::OpenOutcome) override {
    return std::unexpected(shell::HostError{"the driver opens nothing: " + std::string(url)});
  }
  void showBadge(shell::WindowId, const webhost::Badge& badge) override {
    record_.write({{"event", "badge"}, {"description", webhost::badgeDescription(badge)}});
  }
  void runOnMainThread(std::function<void()> fn) override;
  [[noreturn]] void endProcess(int exitCode) override;

  // Ends the loop after the current callback (main thread).
  void stop();

 private:
  struct Native;
  // Not owned: the record must outlive the host.
  Record& record_;
  // On Linux this is the window's whole state; on Windows it only picks how createEventLoop makes
  // the real one.
  MainWindow mainWindow_;
  std::unique_ptr<Native> native_;
};

}  // namespace qm::testing
