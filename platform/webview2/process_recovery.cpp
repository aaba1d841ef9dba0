#include "platform/webview2/process_recovery.hpp"

#include <cstdio>
#include <utility>

#include "platform/webview2/web_view.hpp"
#include "platform/win32_common/text.hpp"
#include "platform/win32_common/window_class.hpp"

namespace qm::platform::webview2 {

namespace {

constexpr const wchar_t* windowClass = L"QuillmereProcessRecovery";
constexpr const wchar_t* stoppedPageClass = L"QuillmereStoppedPage";
constexpr UINT recoverMessage = WM_APP + 1;
constexpr UINT recreateMessage = WM_APP + 2;
constexpr UINT tryAgainMessage = WM_APP + 3;
constexpr UINT_PTR exitWaitTimer = 1;
constexpr UINT_PTR retryTimer = 2;
constexpr int tryAgainButton = 1;
constexpr int headingLabel = 2;

std::expected<void, std::string> registerClasses(WNDPROC procedure, WNDPROC stoppedPage) {
  static const std::expected<void, std::string> registered = [&]() -> std::expected<void, std::string> {
    if (auto result = win32::registerWindowClass(windowClass, procedure); !result) {
      return std::unexpected("cannot register the process recovery's window class: " + result.error());
    }
    if (auto result = win32::registerWindowClass(stoppedPageClass, stoppedPage); !result) {
      return std::unexpected("cannot register the stopped page's window class: " + result.error());
    }
    return {};
  }();
  return registered;
}

template <typename T>
T* instanceOf(HWND window, UINT message, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  return reinterpret_cast<T*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

UINT milliseconds(std::chrono::milliseconds pause) { return static_cast<UINT>(pause.count()); }

// The stopped page's heading and button, at the offline page's margins.
void layOutStoppedPage(HWND page) {
  RECT client{};
  GetClientRect(page, &client);
  const UINT dpi = GetDpiForWindow(page);
  const auto scaled = [dpi](int pixels) { return MulDiv(pixels, dpi > 0 ? static_cast<int>(dpi) : 96, 96); };
  const int width = client.right - 2 * scaled(48);
  if (HWND heading = GetDlgItem(page, headingLabel))
    MoveWindow(heading, scaled(48), scaled(48), width > 0 ? width : 0, scaled(32), TRUE);
  if (HWND button = GetDlgItem(page, tryAgainButton))
    MoveWindow(button, scaled(48), scaled(96), scaled(120), scaled(32), TRUE);
}

}  // namespace

std::expected<std::unique_ptr<ProcessRecovery>, std::string> ProcessRecovery::create(
    WebView& view, shell::OfflinePageSettings settings, std::string homeUrl,
    std::vector<std::string> pageMessageChannel) {
  if (auto registered = registerClasses(&ProcessRecovery::procedure, &ProcessRecovery::stoppedPageProcedure);
      !registered) {
    return std::unexpected(registered.error());
  }
  std::unique_ptr<ProcessRecovery> recovery(
      new ProcessRecovery(view, std::move(settings), std::move(homeUrl), std::move(pageMessageChannel)));
  HWND window = CreateWindowExW(0, windowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                                recovery.get());
  if (window == nullptr) {
    return std::unexpected("cannot create the process recovery's window: " + win32::errorText(GetLastError()));
  }
  recovery->window_.reset(window);
  return recovery;
}

ProcessRecovery::~ProcessRecovery() {
  // Gone with the web view's window already when that window was closed.
  if (stoppedPage_ && !IsWindow(stoppedPage_.get())) (void)stoppedPage_.release();
}

void ProcessRecovery::processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  const auto now = shell::CrashRecovery::Clock::now();
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The web view is closed for good: only a new environment and
      // controller bring the page back.
      pending_ = recovery_.processFailed(view_.currentPage(), now);
      if (recreation_ == Recreation::none) recreation_ = Recreation::starting;
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      // The runtime shows its error page: load the page again.
      pending_ = recovery_.processFailed(view_.currentPage(), now);
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // Reported again every few seconds while the page does not answer;
      // reloaded only once that has lasted (shell::pageUnresponsive).
      if (auto step = recovery_.processUnresponsive(view_.currentPage(), now)) {
        pending_ = std::move(*step);
        break;
      }
      return;
    default:
      // A frame's render process, a utility, GPU, sandbox helper or plug-in
      // process: the runtime recreates these itself and the page stays.
      return;
  }
  PostMessageW(window_.get(), recoverMessage, 0, 0);
}

void ProcessRecovery::browserProcessExited() {
  if (recreation_ != Recreation::awaitingExit) return;
  KillTimer(window_.get(), exitWaitTimer);
  recreation_ = Recreation::retrying;
  // Not from inside the runtime's event.
  PostMessageW(window_.get(), recreateMessage, 0, 0);
}

bool ProcessRecovery::pageMessage(std::string_view text) {
  const auto target = recovery_.retryRequested(text);
  if (!target) return false;
  load({.url = *target, .stoppedPage = std::nullopt});
  return true;
}

void ProcessRecovery::fitToParent() {
  if (!stoppedPage_) return;
  RECT client{};
  GetClientRect(view_.parentWindow(), &client);
  MoveWindow(stoppedPage_.get(), 0, 0, client.right, client.bottom, TRUE);
}

void ProcessRecovery::recover() {
  switch (recreation_) {
    case Recreation::starting:
      attempts_ = 0;
      // Microsoft documents that the profile folder is free only once the
      // environment has reported BrowserProcessExited, and that creating an
      // environment on it before then can fail (ERROR_INVALID_STATE).
      view_.closeBrowser();
      if (view_.browserExitPending()) {
        recreation_ = Recreation::awaitingExit;
        SetTimer(window_.get(), exitWaitTimer, milliseconds(browserExitWait), nullptr);
        return;
      }
      recreation_ = Recreation::retrying;
      recreate();
      return;
    case Recreation::none:
      if (auto step = std::exchange(pending_, std::nullopt)) load(*step);
      return;
    default:
      // A re-creation under way loads pending_ once it is done.
      return;
  }
}

void ProcessRecovery::recreate() {
  auto restarted = view_.restart();
  if (view_.abandoned()) {
    // The user closed the window while the runtime was answering: the
    // window is gone and the web view (with this recovery) was left to us.
    delete &view_;
    return;
  }
  if (!restarted) {
    std::fprintf(stderr, "cannot create the web view again after its browser process exited: %s\n",
                 restarted.error().c_str());
    if (attempts_ < std::size(recreationPauses)) {
      SetTimer(window_.get(), retryTimer, milliseconds(recreationPauses[attempts_++]), nullptr);
      return;
    }
    showStoppedPage();
    return;
  }
  recreation_ = Recreation::none;
  stoppedPage_.reset();
  if (auto step = std::exchange(pending_, std::nullopt)) load(*step);
}

void ProcessRecovery::load(const shell::CrashRecoveryStep& step) {
  if (step.stoppedPage) {
    if (!view_.showDocument(*step.stoppedPage)) {
      pending_ = shell::CrashRecoveryStep{.url = step.url, .stoppedPage = std::nullopt};
      showStoppedPage();
    }
    return;
  }
  if (view_.navigate(step.url)) return;
  // A web view that refuses the page would leave the window blank.
  if (view_.showDocument(recovery_.stoppedInsteadOf(step.url))) return;
  pending_ = shell::CrashRecoveryStep{.url = step.url, .stoppedPage = std::nullopt};
  showStoppedPage();
}

void ProcessRecovery::showStoppedPage() {
  recreation_ = Recreation::stopped;
  if (stoppedPage_) return;
  HWND parent = view_.parentWindow();
  RECT client{};
  GetClientRect(parent, &client);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND page = CreateWindowExW(0, stoppedPageClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, client.right,
                              client.bottom, parent, nullptr, instance, this);
  if (page == nullptr) {
    std::fprintf(stderr, "cannot show the stopped page: %s\n", win32::errorText(GetLastError()).c_str());
    return;
  }
  stoppedPage_.reset(page);
  const std::wstring heading = win32::toWide(appName_ + " stopped unexpectedly");
  const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
  HWND label = CreateWindowExW(0, L"STATIC", heading.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 0, 0, page,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(headingLabel)), instance, nullptr);
  HWND button =
      CreateWindowExW(0, L"BUTTON", L"Try again", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 0, 0, 0,
                      page, reinterpret_cast<HMENU>(static_cast<INT_PTR>(tryAgainButton)), instance, nullptr);
  if (label != nullptr) SendMessageW(label, WM_SETFONT, font, TRUE);
  if (button != nullptr) SendMessageW(button, WM_SETFONT, font, TRUE);
  layOutStoppedPage(page);
}

void ProcessRecovery::tryAgain() {
  if (recreation_ != Recreation::stopped) return;
  // The user asked for the page: it is loaded, not the stopped page again.
  if (pending_) pending_->stoppedPage.reset();
  attempts_ = 0;
  recreation_ = Recreation::retrying;
  recreate();
}

LRESULT CALLBACK ProcessRecovery::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* recovery = instanceOf<ProcessRecovery>(window, message, lParam);
  if (recovery == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case recoverMessage: recovery->recover(); return 0;
    case recreateMessage:
      if (recovery->recreation_ == Recreation::retrying) recovery->recreate();
      return 0;
    case tryAgainMessage: recovery->tryAgain(); return 0;
    case WM_TIMER:
      KillTimer(window, wParam);
      if (wParam == exitWaitTimer && recovery->recreation_ == Recreation::awaitingExit) {
        // No BrowserProcessExited in time: try, and back off if refused.
        recovery->recreation_ = Recreation::retrying;
        recovery->recreate();
      } else if (wParam == retryTimer && recovery->recreation_ == Recreation::retrying) {
        recovery->recreate();
      }
      return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK ProcessRecovery::stoppedPageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* recovery = instanceOf<ProcessRecovery>(window, message, lParam);
  if (recovery == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      if (LOWORD(wParam) == tryAgainButton && HIWORD(wParam) == BN_CLICKED) {
        // The page and its button go away with a successful attempt: not
        // from inside the button's own notification.
        PostMessageW(recovery->window_.get(), tryAgainMessage, 0, 0);
      }
      return 0;
    case WM_SIZE: layOutStoppedPage(window); return 0;
    case WM_SETCURSOR:
      if (LOWORD(lParam) != HTCLIENT) return DefWindowProcW(window, message, wParam, lParam);
      SetCursor(LoadCursorW(nullptr, IDC_ARROW));
      return TRUE;
    case WM_ERASEBKGND: {
      RECT client{};
      GetClientRect(window, &client);
      FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_WINDOW));
      return 1;
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace qm::platform::webview2
