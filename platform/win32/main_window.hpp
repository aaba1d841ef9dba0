// A top-level window whose whole client area is a child window holding the
// web view. The child follows the client size.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/webview2/web_view.hpp"
#include "platform/win32/main_window_drop_target.hpp"
#include "platform/win32_common/handles.hpp"
#include "shell/window_host.hpp"

namespace qm::platform::win32 {

struct MainWindowCallbacks {
  // After the top-level window is gone (WM_NCDESTROY), with its handle; may
  // delete the MainWindow object.
  std::function<void(HWND)> onDestroyed;
  std::function<void(FileDrop)> onDrop;
};

class MainWindow {
 public:
  // Creates the window visible and activated (hidden when the settings
  // start it hidden), at the system's default
  // position, with a client area of the settings' logical size at the
  // primary monitor's scale.
  [[nodiscard]] static std::expected<std::unique_ptr<MainWindow>, std::string> create(
      const shell::WindowSettings& settings, MainWindowCallbacks callbacks);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  // The top-level window's handle, also after the window is gone.
  [[nodiscard]] HWND handle() const { return handle_; }
  // The child window the web view lives in; null once the page closed it.
  [[nodiscard]] HWND webViewWindow() const { return webViewWindow_; }
  void attachWebView(std::unique_ptr<webview2::WebView> webView);
  [[nodiscard]] webview2::WebView* webView() const { return webView_.get(); }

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
  DropTarget* dropTarget_ = nullptr;  // registered while the window lives
  bool minimised_ = false;
  std::function<bool()> hideOnClose_;
  std::function<void(bool)> onHiddenChanged_;
  bool hiddenInBackground_ = false;
};

// True when the user's app theme is dark: "AppsUseLightTheme" (REG_DWORD)
// under HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize is 0.
[[nodiscard]] bool appsUseDarkTheme();

}  // namespace qm::platform::win32
