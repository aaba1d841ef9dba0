// A top-level window whose whole client area is a child window holding the
// web view. The child follows the client size.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/webview2/web_view.hpp"
#include "platform/win32/main_window_drop_target.hpp"
#include "platform/win32/taskbar_badge.hpp"
#include "platform/win32/window_memory.hpp"
#include "platform/win32_common/handles.hpp"
#include "shell/window_host.hpp"

namespace qm::platform::win32 {

struct MainWindowCallbacks {
  // After the top-level window is gone (WM_NCDESTROY), with its handle; may
  // delete the MainWindow object.
  std::function<void(HWND)> onDestroyed;
  std::function<void(FileDrop)> onDrop;
  // Where the badge's taskbar interface comes from once the button exists.
  TaskbarSource taskbar = systemTaskbar;
};

class MainWindow {
 public:
  // Creates the window visible and activated (hidden when the settings
  // start it hidden), at the system's default
  // position, with a client area of the settings' logical size at the
  // primary monitor's scale. With `placementFile` (the settings'
  // rememberPlacement and a profile folder), it opens where the file says
  // instead, when it says anything, and the file follows it.
  [[nodiscard]] static std::expected<std::unique_ptr<MainWindow>, std::string> create(
      const shell::WindowSettings& settings, MainWindowCallbacks callbacks,
      std::optional<std::wstring> placementFile = std::nullopt);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // The top-level window's handle, also after the window is gone.
  [[nodiscard]] HWND handle() const { return handle_; }
  // The child window the web view lives in; null once the page closed it.
  [[nodiscard]] HWND webViewWindow() const { return webViewWindow_; }
  void attachWebView(std::unique_ptr<webview2::WebView> webView);
  [[nodiscard]] webview2::WebView* webView() const { return webView_.get(); }
  // The overlay on the taskbar button, shown as soon as the button exists.
  void showBadge(const webhost::Badge& badge);

  // Asks for the web view and its child window to be destroyed once the
  // current notification has returned.
  void closeWebViewSoon();

  // Whether the window is hidden in the background (closed while the
  // notification-area icon showed, or started hidden).
  [[nodiscard]] bool hiddenInBackground() const { return hiddenInBackground_; }
  // Shows a window hidden in the background again, activated; any other is
  // left as it is.
  void showFromBackground();

 private:
  MainWindow(MainWindowCallbacks callbacks, const shell::WindowSettings& settings)
      : callbacks_(std::move(callbacks)),
        hideOnClose_(settings.hideOnClose),
        onHiddenChanged_(settings.onHiddenChanged) {}
  static LRESULT CALLBACK topLevelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK childProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void destroyWebView();
  void setHiddenInBackground(bool hidden);

  MainWindowCallbacks callbacks_;
  UniqueIcon icon_;
  UniqueWindow window_;
  HWND handle_ = nullptr;
  HWND webViewWindow_ = nullptr;  // owned by window_ as its child
  std::unique_ptr<webview2::WebView> webView_;
  DropTarget* dropTarget_ = nullptr;   // registered while the window lives
  std::optional<TaskbarBadge> badge_;  // made with the window, before it is shown
  bool minimised_ = false;
  std::optional<WindowMemory> memory_;  // once the window is shown, with a placement file
  bool sizingOrMoving_ = false;         // inside the user's move or resize loop
  std::function<bool()> hideOnClose_;
  std::function<void(bool)> onHiddenChanged_;
  bool hiddenInBackground_ = false;
  // Started hidden and not shown yet: how to show it first, and the
  // placement file to follow once it is shown.
  std::optional<int> firstShowCommand_;
  std::optional<WindowMemory> memoryOnceShown_;
};

// True when the user's app theme is dark: "AppsUseLightTheme" (REG_DWORD)
// under HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize is 0.
[[nodiscard]] bool appsUseDarkTheme();

}  // namespace qm::platform::win32
