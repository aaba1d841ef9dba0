// One WebView2 web view in a child window: created synchronously from the
// asynchronous WebView2 calls, configured with the application's settings,
// and wired to the host's callbacks.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/webview2/com_ptr.hpp"
#include "platform/webview2/loader.hpp"
#include "platform/webview2/offline_page.hpp"
#include "platform/webview2/process_recovery.hpp"
#include "platform/webview2/webview2_interfaces.hpp"
#include "platform/win32_common/file_drop.hpp"
#include "shell/window_host.hpp"

namespace qm::platform::webview2 {

class WebView {
 public:
  // Creates the environment and the controller inside `parent`, pumping the
  // thread's messages until WebView2 has answered. `onCloseRequested` runs
  // when the page asks to close its window; it must not destroy the web view
  // from inside the notification (post it instead). `onFileDrop` gets the
  // files dropped on the page, positioned in `parent`'s client area: the
  // page's document script hands them over, as a message carrying the
  // dropped File objects, and neither the page nor the runtime keeps them.
  [[nodiscard]] static std::expected<std::unique_ptr<WebView>, std::string> create(
      const Loader& loader, HWND parent, const std::optional<std::wstring>& userDataFolder,
      shell::WebViewSettings settings, std::function<void()> onCloseRequested,
      std::function<void(win32::FileDrop)> onFileDrop);

  WebView(const WebView&) = delete;
  WebView& operator=(const WebView&) = delete;
  ~WebView();

  [[nodiscard]] std::expected<void, std::string> navigate(std::string_view url);
  // Shows a document made from html in place of the current page. Its own
  // navigation is the host's and never reaches the navigation handler.
  [[nodiscard]] std::expected<void, std::string> showDocument(std::string_view html);
  // Closes the controller of a web view whose browser process has exited,
  // keeping the environment until it reports the exit (browserExitPending).
  void closeBrowser();
  // True while the environment can still report that its browser process
  // has exited (ICoreWebView2Environment5) and has not yet.
  [[nodiscard]] bool browserExitPending() const { return exitEvents_ && !browserExited_; }
  // Looks the runtime up again (it may have been updated meanwhile) and
  // creates a new environment and controller on the same profile, with the
  // same options and page scripts; the caller then loads a page. Runs the
  // message loop: see abandon().
  [[nodiscard]] std::expected<void, std::string> restart();
  // True while restart() runs the message loop.
  [[nodiscard]] bool creating() const { return creating_; }
  // The owner lets go of a web view whose restart() is under way, instead of
  // destroying it under that call: restart() then fails, and its caller
  // (the process recovery, which sees abandoned()) deletes the web view.
  void abandon() { abandoned_ = true; }
  [[nodiscard]] bool abandoned() const { return abandoned_; }
  // The window the web view fills.
  [[nodiscard]] HWND parentWindow() const { return parent_; }
  // The last top-level page the navigation handler let in (the offline
  // page's own document is not one), or "" before the first.
  [[nodiscard]] const std::string& currentPage() const { return lastPage_; }
  // Fits the web view to the parent's client area.
  void fitToParent();
  // Shows or hides the web view, as Microsoft documents for a host window
  // that is minimised and restored; shown again, it is fitted to the parent.
  void setVisible(bool visible);
  // Moves keyboard focus into the page.
  void focus();
  // Tells the runtime the top-level window moved, so windows it places
  // relative to it (accessibility, dialogs, drop-downs) follow.
  void notifyParentMoved();

 private:
  WebView(shell::WebViewSettings settings, std::function<void()> onCloseRequested,
          std::function<void(win32::FileDrop)> onFileDrop)
      : settings_(std::move(settings)),
        onCloseRequested_(std::move(onCloseRequested)),
        onFileDrop_(std::move(onFileDrop)) {}

  // Creates the environment and the controller and sets them up.
  [[nodiscard]] std::expected<void, std::string> start();
  [[nodiscard]] std::expected<void, std::string> createAndSetUp();
  // Subscribes to the environment's BrowserProcessExited where it has it.
  void watchBrowserExit();
  void forgetEnvironment();
  [[nodiscard]] std::expected<void, std::string> configure();
  [[nodiscard]] std::expected<void, std::string> subscribe();
  [[nodiscard]] std::expected<void, std::string> addDocumentCreationScripts();
  // With settings_.userZoom: the level the user sets is kept in the profile
  // folder's zoom file and is the default of every page.
  [[nodiscard]] std::expected<void, std::string> subscribeToZoom();
  void keepZoom(int percent);
  [[nodiscard]] std::wstring zoomFile() const;

  HRESULT onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args);
  HRESULT onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args);
  // Whether the frame that asked for a new window has another origin than
  // the top-level page, or cannot be told.
  [[nodiscard]] bool fromForeignFrame(ICoreWebView2NewWindowRequestedEventArgs* args) const;
  HRESULT onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args);
  HRESULT onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  // Takes a message that is not text: the drop script's message with the
  // dropped files goes to onFileDrop_, anything else is ignored.
  void onObjectMessage(ICoreWebView2WebMessageReceivedEventArgs* args);
  [[nodiscard]] double pixelsPerCssPixel() const;
  HRESULT onWebResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args);

  shell::WebViewSettings settings_;
  std::function<void()> onCloseRequested_;
  std::function<void(win32::FileDrop)> onFileDrop_;
  const Loader* loader_ = nullptr;  // the window host's, which outlives its web views, or the latest of found_
  // The runtimes restart() looked up. Kept loaded while the process runs:
  // the runtime's objects may outlive the environment that made them.
  std::deque<Loader> found_;
  HWND parent_ = nullptr;
  std::optional<std::wstring> userDataFolder_;
  bool visible_ = true;
  int zoomPercent_ = 100;  // shell::defaultZoomPercent until the zoom file says otherwise
  std::string lastPage_;
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webView_;
  // Where the environment reports its browser process's exit.
  ComPtr<ICoreWebView2Environment5> exitEvents_;
  EventRegistrationToken exitToken_{};
  bool browserExited_ = false;
  bool creating_ = false;
  bool abandoned_ = false;
  std::unique_ptr<OfflinePage> offlinePage_;          // only with settings_.offlinePage
  std::unique_ptr<ProcessRecovery> processRecovery_;  // only with settings_.offlinePage
  // Top-level navigations under way that the handler let through, by id,
  // each with its latest target (a redirect keeps the id).
  std::map<std::uint64_t, std::string> navigations_;
  // showDocument asked for a navigation that has not started yet; then
  // the id of that navigation.
  bool documentRequested_ = false;
  std::optional<std::uint64_t> documentNavigation_;
};

}  // namespace qm::platform::webview2
