// A WindowHost without a window system: it records every call and, when
// asked to run the loop, delivers Ready, then (once the last window is
// closed by the test script) ExitRequested and Exit.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/window_host.hpp"

namespace qm::testing {

// Stands in for the window system in tests by writing the calls it receives as lines of text into
// one log, so a test can check their order as well as their arguments. Open windows are kept in a
// map from label to id, which creation fills, lookup reads and closing shrinks; the event loop
// consults the same map to decide whether it may finish. A test sets the failure flags beforehand
// and acts inside the loop through whileRunning. Callbacks run before the method that received
// them returns, so a test has nothing to wait for.
class FakeWindowHost : public shell::WindowHost {
 public:
  std::vector<std::string> calls;
  std::map<std::string, shell::WindowId> windows;
  std::vector<shell::WindowSettings> windowSettings;
  std::vector<shell::WebViewSettings> webViews;
  // URLs given to the default handler are collected here and add no line to calls.
  std::vector<std::string> opened;
  bool failCreateEventLoop = false;
  bool failCreateWindow = false;
  std::optional<shell::NotificationIconSettings> notificationIcon;
  // Set by the test alone: adding an icon fills notificationIcon but leaves this flag as it was.
  bool notificationIconShownNow = false;
  // Runs after Ready, inside the loop; by default closes every window.
  std::function<void(FakeWindowHost&)> whileRunning = [](FakeWindowHost& host) { host.windows.clear(); };

  std::expected<void, shell::HostError> createEventLoop() override {
    calls.push_back("createEventLoop");
    if (failCreateEventLoop) return std::unexpected(shell::HostError{"no display"});
    return {};
  }

  int runEventLoop(shell::LoopHandler handler) override {
    calls.push_back("runEventLoop");
    shell::LoopControl control;
    handler(shell::LoopEvent::Ready, control);
    whileRunning(*this);
    // A window still open after whileRunning means the loop would not have ended, so -1 comes back
    // and neither ExitRequested nor Exit is delivered.
    if (!windows.empty()) return -1;
    handler(shell::LoopEvent::ExitRequested, control);
    // The handler may veto the exit through control while it handles ExitRequested; Exit is then
    // left out and the result is -1 instead of 0.
    if (control.exitPrevented()) return -1;
    handler(shell::LoopEvent::Exit, control);
    return 0;
  }

  std::expected<shell::WindowId, shell::HostError> createWindow(std::string_view label,
                                                                const shell::WindowSettings& window,
                                                                shell::WebViewSettings webView) override {
    calls.push_back("createWindow " + std::string(label) + " " + window.title);
    // The call is logged before this test, so a failed creation shows in calls yet leaves windows,
    // windowSettings and webViews untouched.
    if (failCreateWindow) return std::unexpected(shell::HostError{"web view runtime not installed"});
    // Ids start at 1: the first window created gets 1, and focusing it logs "focusWindow 1".
    const shell::WindowId id = windows.size() + 1;
    windows[std::string(label)] = id;
    windowSettings.push_back(window);
    webViews.push_back(std::move(webView));
    return id;
  }

  std::optional<shell::WindowId> findWindow(std::string_view label) override {
    auto found = windows.find(std::string(label));
    if (found == windows.end()) return std::nullopt;
    return found->second;
  }

  void focusWindow(shell::WindowId window) override { calls.push_back("focusWindow " + std::to_string(window)); }
  void unminimiseWindow(shell::WindowId window) override {
    calls.push_back("unminimiseWindow " + std::to_string(window));
  }
  std::expected<void, shell::HostError> loadUrl(shell::WindowId window, std::string_view url) override {
    calls.push_back("loadUrl " + std::to_string(window) + " " + std::string(url));
    return {};
  }
  void closeWindow(shell::WindowId window) override {
    calls.push_back("closeWindow " + std::to_string(window));
    // The map is keyed by label, so the entry has to be searched by its id. An id that matches
    // nothing is still logged and removes nothing.
    std::erase_if(windows, [window](const auto& entry) { return entry.second == window; });
  }
  std::expected<void, shell::HostError> addNotificationIcon(shell::NotificationIconSettings settings) override {
    calls.push_back("addNotificationIcon " + settings.tooltip);
    notificationIcon = std::move(settings);
    return {};
  }
  bool notificationIconShown() override { return notificationIconShownNow; }
  void showErrorDialog(std::string_view title, std::string_view text) override {
    calls.push_back("showErrorDialog " + std::string(title) + " " + std::string(text));
  }
  std::expected<void, shell::HostError> openWithDefaultHandler(std::string_view url,
                                                               shell::OpenOutcome outcome) override {
    opened.emplace_back(url);
    if (outcome) outcome({});
    return {};
  }
  void showBadge(shell::WindowId window, const webhost::Badge& badge) override {
    calls.push_back("showBadge " + std::to_string(window) + " " + webhost::badgeDescription(badge));
  }
  void runOnMainThread(std::function<void()> fn) override { fn(); }
  // Throwing satisfies noreturn without ending the test program; the test catches EndProcess and
  // reads the exit code from it.
  [[noreturn]] void endProcess(int exitCode) override { throw EndProcess{exitCode}; }

  struct EndProcess {
    int exitCode;
  };
};

}  // namespace qm::testing
