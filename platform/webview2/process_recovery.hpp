// Recovery in one WebView2 web view when the runtime's processes fail
// (ICoreWebView2::add_ProcessFailed): after the browser process exited the
// environment and the controller are created again on the same profile,
// once the runtime has let go of it; after the page's render process exited
// the page is loaded again, and after it has stayed unresponsive for a while
// too; after too many failures in a short time, or when the web view cannot
// be created again, the stopped page is shown instead. Other kinds the
// runtime recovers from by itself.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview2/webview2_interfaces.hpp"
#include "platform/win32_common/handles.hpp"
#include "shell/crash_recovery.hpp"

namespace qm::platform::webview2 {

class WebView;

// The pauses before the second and later attempts to create the web view
// again; after the last attempt fails the stopped page is shown.
inline constexpr std::chrono::milliseconds recreationPauses[] = {
    std::chrono::milliseconds{500}, std::chrono::milliseconds{1000}, std::chrono::milliseconds{2000},
    std::chrono::milliseconds{4000}};
// How long the recovery waits for BrowserProcessExited before it tries
// anyway: a runtime that never reports it must not leave the window blank.
inline constexpr std::chrono::milliseconds browserExitWait{10000};

class ProcessRecovery {
 public:
  // `view` outlives the recovery; homeUrl is loaded when the page the view
  // was on is no service page.
  [[nodiscard]] static std::expected<std::unique_ptr<ProcessRecovery>, std::string> create(
      WebView& view, shell::OfflinePageSettings settings, std::string homeUrl,
      std::vector<std::string> pageMessageChannel);
  ProcessRecovery(const ProcessRecovery&) = delete;
  ProcessRecovery& operator=(const ProcessRecovery&) = delete;
  ~ProcessRecovery();

  // The runtime reported a failed process; the recovery runs once the
  // event has returned.
  void processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
  // The environment reported that its browser process has exited and the
  // profile folder is free (ICoreWebView2Environment5::BrowserProcessExited).
  void browserProcessExited();
  // A page message; true when it was the stopped page's "Try again", which
  // is the host's and goes no further.
  [[nodiscard]] bool pageMessage(std::string_view text);
  // Fits the window's own stopped page, while it is shown, to the web view's
  // window.
  void fitToParent();

 private:
  enum class Recreation {
    none,
    starting,      // the browser process exited; the recovery has not run yet
    awaitingExit,  // waiting for BrowserProcessExited
    retrying,      // an attempt is under way or its pause is
    stopped,       // the window's own stopped page is shown
  };

  ProcessRecovery(WebView& view, shell::OfflinePageSettings settings, std::string homeUrl,
                  std::vector<std::string> pageMessageChannel)
      : view_(view),
        appName_(settings.appName),
        recovery_(std::move(settings), std::move(homeUrl), std::move(pageMessageChannel)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK stoppedPageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void recover();
  // One attempt to create the web view again; may delete the web view and
  // this recovery (WebView::abandoned).
  void recreate();
  void load(const shell::CrashRecoveryStep& step);
  // The web view cannot show anything: the window's own stopped page, whose
  // "Try again" creates the web view again and loads pending_.
  void showStoppedPage();
  void tryAgain();

  WebView& view_;
  std::string appName_;
  shell::CrashRecovery recovery_;
  // A message-only window of our own, to recover outside the runtime's
  // events and to time the attempts.
  win32::UniqueWindow window_;
  // Shown in the web view's window while there is no web view.
  win32::UniqueWindow stoppedPage_;
  std::optional<shell::CrashRecoveryStep> pending_;  // what to load once the web view can
  Recreation recreation_ = Recreation::none;
  std::size_t attempts_ = 0;  // failed attempts since the browser process exited
};

}  // namespace qm::platform::webview2
