#include "platform/webview2/process_recovery.hpp"

#include <utility>

#include "platform/webview2/web_view.hpp"
#include "platform/win32_common/text.hpp"
#include "platform/win32_common/window_class.hpp"
#include "shell/fatal.hpp"

namespace qm::platform::webview2 {

namespace {

constexpr const wchar_t* windowClass = L"QuillmereProcessRecovery";
constexpr UINT recoverMessage = WM_APP + 1;

std::expected<void, std::string> registerClass(WNDPROC procedure) {
  static const std::expected<void, std::string> registered = [&]() -> std::expected<void, std::string> {
    if (auto result = win32::registerWindowClass(windowClass, procedure); !result) {
      return std::unexpected("cannot register the process recovery's window class: " + result.error());
    }
    return {};
  }();
  return registered;
}

}  // namespace

std::expected<std::unique_ptr<ProcessRecovery>, std::string> ProcessRecovery::create(
    WebView& view, shell::OfflinePageSettings settings, std::string homeUrl,
    std::vector<std::string> pageMessageChannel) {
  if (auto registered = registerClass(&ProcessRecovery::procedure); !registered) {
    return std::unexpected(registered.error());
  }
  std::unique_ptr<ProcessRecovery> recovery(
      new ProcessRecovery(view, std::move(settings), std::move(homeUrl), std::move(pageMessageChannel)));
  recovery->window_ = CreateWindowExW(0, windowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), recovery.get());
  if (recovery->window_ == nullptr) {
    return std::unexpected("cannot create the process recovery's window: " + win32::errorText(GetLastError()));
  }
  return recovery;
}

ProcessRecovery::~ProcessRecovery() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void ProcessRecovery::processFailed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      // The web view is closed for good: only a new environment and
      // controller bring the page back.
      recreate_ = true;
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      // The runtime shows its error page, or the page hangs: load it again.
      break;
    default:
      // A frame's render process, a utility, GPU, sandbox helper or plug-in
      // process: the runtime recreates these itself and the page stays.
      return;
  }
  pending_ = recovery_.processFailed(view_.currentPage(), shell::CrashRecovery::Clock::now());
  PostMessageW(window_, recoverMessage, 0, 0);
}

bool ProcessRecovery::pageMessage(std::string_view text) {
  const auto target = recovery_.retryRequested(text);
  if (!target) return false;
  (void)view_.navigate(*target);
  return true;
}

void ProcessRecovery::recover() {
  // Creating the web view again runs the message loop: a failure reported
  // meanwhile waits for this recovery to end, and is handled after it.
  if (recovering_) return;
  recovering_ = true;
  while (auto step = std::exchange(pending_, std::nullopt)) {
    if (std::exchange(recreate_, false)) {
      // Without a web view the window would stay blank for good.
      if (auto restarted = view_.restart(); !restarted) {
        shell::fatal("cannot create the web view again after its browser process exited", restarted.error());
      }
    }
    if (step->stoppedPage) {
      (void)view_.showDocument(*step->stoppedPage);
    } else {
      (void)view_.navigate(step->url);
    }
  }
  recovering_ = false;
}

LRESULT CALLBACK ProcessRecovery::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  auto* recovery = reinterpret_cast<ProcessRecovery*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (recovery != nullptr && message == recoverMessage) {
    recovery->recover();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qm::platform::webview2
