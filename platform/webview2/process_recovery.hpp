// Recovery in one WebView2 web view when the runtime's processes fail
// (ICoreWebView2::add_ProcessFailed): after the browser process exited the
// environment and the controller are created again on the same profile;
// after the page's render process exited or stopped answering the page is
// loaded again; after too many failures in a short time the stopped page is
// shown instead. Other kinds the runtime recovers from by itself.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview2/webview2_interfaces.hpp"
#include "shell/crash_recovery.hpp"

namespace qm::platform::webview2 {

class WebView;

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
  // A page message; true when it was the stopped page's "Try again", which
  // is the host's and goes no further.
  [[nodiscard]] bool pageMessage(std::string_view text);

 private:
  ProcessRecovery(WebView& view, shell::OfflinePageSettings settings, std::string homeUrl,
                  std::vector<std::string> pageMessageChannel)
      : view_(view), recovery_(std::move(settings), std::move(homeUrl), std::move(pageMessageChannel)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void recover();

  WebView& view_;
  shell::CrashRecovery recovery_;
  // A message-only window of our own, to recover outside the runtime's event.
  HWND window_ = nullptr;
  std::optional<shell::CrashRecoveryStep> pending_;
  bool recreate_ = false;  // the browser process exited since the last recovery
  bool recovering_ = false;
};

}  // namespace qm::platform::webview2
