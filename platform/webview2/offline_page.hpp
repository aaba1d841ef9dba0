// The offline page in one WebView2 web view: shown in place of a service
// page that cannot be reached, and retried on a timer with a growing pause,
// at once when the system reports a network address change, and when the
// page's "Try again" button asks.
#pragma once

// clang-format off
#include <windows.h>
// clang-format on

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/webview2/address_change_watch.hpp"
#include "platform/webview2/webview2_interfaces.hpp"
#include "shell/service_recovery.hpp"

namespace qm::platform::webview2 {

class WebView;

class OfflinePage {
 public:
  // `view` outlives the offline page.
  [[nodiscard]] static std::expected<std::unique_ptr<OfflinePage>, std::string> create(
      WebView& view, shell::OfflinePageSettings settings, std::vector<std::string> pageMessageChannel);
  OfflinePage(const OfflinePage&) = delete;
  OfflinePage& operator=(const OfflinePage&) = delete;
  ~OfflinePage();

  // The top-level navigation to url failed with status; true when the
  // offline page took its place.
  bool navigationFailed(std::string_view url, COREWEBVIEW2_WEB_ERROR_STATUS status);
  // A top-level page other than the offline page finished loading: the
  // service answered, or the user went elsewhere.
  void pageLoaded();
  // A page message; true when it was the offline page's "Try again", which
  // is the host's and goes no further.
  [[nodiscard]] bool pageMessage(std::string_view text);

 private:
  OfflinePage(WebView& view, shell::OfflinePageSettings settings, std::vector<std::string> pageMessageChannel)
      : view_(view), recovery_(std::move(settings), std::move(pageMessageChannel)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void retry();
  void startTimer();

  WebView& view_;
  shell::ServiceRecovery recovery_;
  // A message-only window of our own: the retry timer and the address
  // watch's messages come to it.
  HWND window_ = nullptr;
  std::unique_ptr<AddressChangeWatch> addresses_;
};

}  // namespace qm::platform::webview2
