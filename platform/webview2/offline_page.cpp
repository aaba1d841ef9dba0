/*
 * Replaces a page that failed to load for a network reason with an offline document, and keeps
 * trying to return to the service. navigationFailed shows the document and starts a timer; a
 * message-only window receives the ticks and address-change notices, and both lead to retry, as
 * does a request from the page through pageMessage. pageLoaded ends the cycle. recovery_ supplies
 * the document, target and pause, while this class owns the window and timer.
 */
#include "platform/webview2/offline_page.hpp"

#include <chrono>

#include "platform/webview2/load_failure.hpp"
#include "platform/webview2/web_view.hpp"
#include "platform/win32_common/text.hpp"
#include "platform/win32_common/window_class.hpp"

namespace qm::platform::webview2 {

namespace {

constexpr const wchar_t* windowClass = L"QuillmereOfflinePage";
constexpr UINT_PTR retryTimer = 1;
constexpr UINT addressChangedMessage = WM_APP + 1;

std::expected<void, std::string> registerClass(WNDPROC procedure) {
  // Registration runs once per process, on the first call. Later calls get the same result, a
  // failure included, and their procedure argument is not used.
  static const std::expected<void, std::string> registered = [&]() -> std::expected<void, std::string> {
    if (auto result = win32::registerWindowClass(windowClass, procedure); !result) {
      return std::unexpected("cannot register the offline page's window class: " + result.error());
    }
    return {};
  }();
  return registered;
}

}  // namespace

std::expected<std::unique_ptr<OfflinePage>, std::string> OfflinePage::create(
    WebView& view, shell::OfflinePageSettings settings, std::vector<std::string> pageMessageChannel) {
  if (auto registered = registerClass(&OfflinePage::procedure); !registered) return std::unexpected(registered.error());
  std::unique_ptr<OfflinePage> page(new OfflinePage(view, std::move(settings), std::move(pageMessageChannel)));
  // The page's address travels as the creation parameter and is stored by procedure, so the object
  // must stay at that address while the window exists; the unique_ptr can move without moving it.
  page->window_ =
      CreateWindowExW(0, windowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), page.get());
  if (page->window_ == nullptr) {
    return std::unexpected("cannot create the offline page's window: " + win32::errorText(GetLastError()));
  }
  // Without the system's notification the timer still brings the service
  // back, only later.
  if (auto watch = AddressChangeWatch::start(page->window_, addressChangedMessage))
    page->addresses_ = std::move(*watch);
  return page;
}

OfflinePage::~OfflinePage() {
  addresses_.reset();                              // no message is posted to the window after this
  if (window_ != nullptr) DestroyWindow(window_);  // its timer goes with it
}

bool OfflinePage::navigationFailed(std::string_view url, COREWEBVIEW2_WEB_ERROR_STATUS status) {
  const auto page = recovery_.topLevelLoadFailed(url, unreachableReason(status));
  if (!page) return false;
  // The document is about:blank with an opaque origin: it reaches no host,
  // and the service's storage stays out of its reach.
  (void)view_.showDocument(*page);
  startTimer();
  return true;
}

void OfflinePage::pageLoaded() {
  KillTimer(window_, retryTimer);
  recovery_.pageCommitted();
}

bool OfflinePage::pageMessage(std::string_view text) {
  if (!recovery_.isRetryRequest(text)) return false;
  retry();
  return true;
}

void OfflinePage::retry() {
  // Ends any pending pause first, so a retry started by the page or an address change is not
  // followed by the old timer's tick.
  KillTimer(window_, retryTimer);
  // A navigation that cannot even start is tried again after the pause.
  if (!view_.navigate(recovery_.retryTarget())) startTimer();
}

void OfflinePage::startTimer() {
  const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(recovery_.retryPause());
  // Setting the same id on the same window replaces the running timer, so pauses do not pile up.
  SetTimer(window_, retryTimer, static_cast<UINT>(pause.count()), nullptr);
}

LRESULT CALLBACK OfflinePage::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  // Messages that arrive before WM_NCCREATE find no page here and go to the default procedure.
  auto* page = reinterpret_cast<OfflinePage*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (page == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_TIMER:
      if (wParam != retryTimer) break;
      // Window timers repeat until killed; this makes each one a single shot.
      KillTimer(window, retryTimer);
      // KillTimer does not remove a WM_TIMER already queued, so a tick can still arrive after
      // pageLoaded. This test decides whether it leads to a navigation.
      if (page->recovery_.offline()) page->retry();
      return 0;
    case addressChangedMessage:
      if (page->addresses_) (void)page->addresses_->rearm();
      if (page->recovery_.offline()) page->retry();
      return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qm::platform::webview2
