/*
 * Runs the message loop and owns the labelled main windows with their web views. createEventLoop
 * has to succeed first: it sets up DPI and OLE, makes a hidden window that wakes the loop for
 * calls from other threads, and looks for WebView2. createWindow then builds a window and files it
 * in windows_; the HWND's value serves as the id by which the other methods find it. runEventLoop
 * dispatches messages until WM_QUIT, which is posted when the last window is gone and the handler
 * does not prevent the exit. Events reach the application through deliver.
 */
#include "platform/win32/window_host.hpp"

// clang-format off
#include <windows.h>
#include <ole2.h>
// clang-format on

#include <utility>

#include "platform/webview2/environment.hpp"
#include "platform/webview2/web_view.hpp"
#include "platform/win32/dpi.hpp"
#include "platform/win32/task_dialog.hpp"
#include "platform/win32/window_activation.hpp"
#include "platform/win32_common/text.hpp"
#include "platform/win32_common/window_class.hpp"
#include "shell/external_opener.hpp"
#include "shell/host_factory.hpp"
#include "shell/system.hpp"
#include "shell/window_placement.hpp"

namespace qm::platform::win32 {

const std::wstring_view missingRuntimeDialogContent =
    L"Could not find the WebView2 Runtime.\n\nMake sure it is installed or download it from "
    L"<a href=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</a>\n\n"
    L"You may have it installed on another user account, but it is not available for this one.\n";

namespace {

// Static initialisation runs on the process's first thread, before main.
const DWORD firstThreadId = GetCurrentThreadId();

constexpr const wchar_t* messageWindowClass = L"QuillmereLoopMessages";
// Carries no data: the calls themselves wait in queue_, so one message can serve several calls and
// a surplus one finds nothing to do.
constexpr UINT runQueuedCallsMessage = WM_APP + 1;

}  // namespace

// runEventLoop ends the process itself, so this is reached by a host whose loop was not run.
WindowHost::~WindowHost() {
  windows_.clear();
  messageWindow_.reset();
}

std::expected<void, shell::HostError> WindowHost::createEventLoop() {
  if (GetCurrentThreadId() != firstThreadId) {
    return std::unexpected(shell::HostError{"the event loop must be created on the process's first thread"});
  }
  // mainThreadId_ is set only once the message window exists, so an attempt that failed part way
  // leaves it zero and a later call is not refused here.
  if (mainThreadId_ != 0) return std::unexpected(shell::HostError{"the event loop exists already"});
  // Comes before any window is made here, since awareness has to be settled before the process
  // works with windows.
  makeProcessDpiAware();
  // WebView2 and drag and drop need a single-threaded apartment with OLE.
  if (const HRESULT ole = OleInitialize(nullptr); FAILED(ole)) {
    return std::unexpected(shell::HostError{"cannot initialise OLE: " + errorText(static_cast<unsigned long>(ole))});
  }

  if (auto registered = registerWindowClass(messageWindowClass, &messageWindowProcedure); !registered) {
    return std::unexpected(shell::HostError{"cannot register the loop's window class: " + registered.error()});
  }
  // A message-only window: it is never shown but receives what is posted to it. The this pointer
  // travels in the creation parameters to messageWindowProcedure.
  HWND window = CreateWindowExW(0, messageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), this);
  if (window == nullptr) {
    return std::unexpected(shell::HostError{"cannot create the loop's message window: " + errorText(GetLastError())});
  }
  messageWindow_.reset(window);
  mainThreadId_ = GetCurrentThreadId();
  messageWindowHandle_.store(window);

  // Checked once: without a runtime no web view is ever attempted.
  if (auto loader = webview2::Loader::find()) {
    loader_.emplace(std::move(*loader));
    runtimeAvailable_ = loader_->availableBrowserVersion().has_value();
  }

  // Calls queued before the loop existed.
  std::lock_guard lock(queueMutex_);
  // The handle is stored before the lock is taken, while runOnMainThread queues under the lock and
  // reads the handle afterwards. A call queued before this check is seen here; one queued later
  // finds the handle and posts for itself. Swapping the two steps could leave a call waiting with
  // no message. Both sides may post for the same call, which only makes the second runQueuedCalls
  // find an empty queue.
  if (!queue_.empty()) PostMessageW(window, runQueuedCallsMessage, 0, 0);
  return {};
}

int WindowHost::runEventLoop(shell::LoopHandler handler) {
  handler_ = std::move(handler);
  // Delivered before the first message is fetched, so the handler can already create windows; the
  // loop exists by then.
  deliver(shell::LoopEvent::Ready);
  MSG message;
  BOOL got = 0;
  // GetMessageW gives 0 for WM_QUIT and -1 for an error. Comparing with > 0 ends the loop on both,
  // where a plain truth test would go on with -1.
  while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // The process ends below without destructors: the icon leaves the
  // notification area now.
  notificationIcon_.reset();
  deliver(shell::LoopEvent::Exit);
  sys::exitProcess(0);
}

// Calls the handler in place and returns what it decided. Until runEventLoop has stored a handler,
// the control comes back as constructed.
shell::LoopControl WindowHost::deliver(shell::LoopEvent event) {
  shell::LoopControl control;
  if (handler_) handler_(event, control);
  return control;
}

// The window can be destroyed while this call is still waiting for WebView2. creatingLabel_ lets
// onWindowDestroyed recognise that case, and closedWhileCreating_ brings the news back. Each
// return after the label is set must clear it first, or a later destruction would be taken for
// this one.
std::expected<shell::WindowId, shell::HostError> WindowHost::createWindow(std::string_view label,
                                                                          const shell::WindowSettings& window,
                                                                          shell::WebViewSettings webView) {
  if (mainThreadId_ == 0) return std::unexpected(shell::HostError{"the event loop does not exist yet"});
  if (windows_.contains(label)) {
    return std::unexpected(shell::HostError{"a window labelled " + std::string(label) + " exists already"});
  }
  // 1. The profile folder, before the runtime check, so it exists either way.
  std::optional<std::wstring> profileFolder;
  if (!webView.dataFolderName.empty()) {
    auto prepared = webview2::prepareProfileFolder(webView.dataFolderName);
    if (!prepared) return std::unexpected(shell::HostError{prepared.error()});
    profileFolder = std::move(*prepared);
  }
  // 2. The top-level window and the web view's child window.
  MainWindowCallbacks callbacks;
  // The label is copied, because the view passed in need not outlive this call while the callback
  // does.
  callbacks.onDestroyed = [this, name = std::string(label)](HWND destroyed) { onWindowDestroyed(name, destroyed); };
  // The application's drop event, for files dropped on the frame and on the
  // page alike; nothing in the program listens for it.
  const auto onDrop = [this](FileDrop) { deliver(shell::LoopEvent::WindowEvent); };
  callbacks.onDrop = onDrop;
  creatingLabel_ = std::string(label);
  closedWhileCreating_ = false;
  std::optional<std::wstring> placementFile;
  // Without a data folder there is no place for the file, so the placement is not remembered even
  // when the settings ask for it.
  if (window.rememberPlacement && profileFolder) {
    placementFile = *profileFolder + L"\\" + toWide(shell::placementFileName);
  }
  auto mainWindow = MainWindow::create(window, std::move(callbacks), std::move(placementFile));
  if (!mainWindow) {
    creatingLabel_.clear();
    return std::unexpected(shell::HostError{mainWindow.error()});
  }
  // 3. Without a runtime, WebView2 is not tried at all.
  if (!runtimeAvailable_ || !loader_) {
    creatingLabel_.clear();
    showErrorTaskDialog(L"Error", missingRuntimeDialogContent);
    return std::unexpected(shell::HostError{"the WebView2 runtime is not installed"});
  }
  // 4. The environment and the web view.
  MainWindow* owner = mainWindow->get();
  // Copied now, since webView is moved from in the next call and the address is needed after
  // registration.
  const std::string initialUrl = webView.initialUrl;
  // The callback keeps a plain pointer. Moving the unique_ptr into windows_ later does not move
  // the MainWindow itself, so the pointer stays good after registration.
  auto view = webview2::WebView::create(
      *loader_, owner->webViewWindow(), profileFolder, std::move(webView), [owner] { owner->closeWebViewSoon(); },
      onDrop);
  creatingLabel_.clear();
  if (std::exchange(closedWhileCreating_, false)) {
    // The user closed the window while WebView2 was still answering: that
    // is the user's close, whatever creation made of it, not a failure.
    const HWND closed = owner->handle();
    if (view) view->reset();  // the controller closes before its window's object goes
    mainWindow->reset();
    // The window never entered windows_, so onWindowDestroyed left this step undone: with no other
    // window open, the exit is requested here by the same rule.
    if (windows_.empty() && !deliver(shell::LoopEvent::ExitRequested).exitPrevented()) PostQuitMessage(0);
    return static_cast<shell::WindowId>(reinterpret_cast<std::uintptr_t>(closed));
  }
  if (!view) return std::unexpected(shell::HostError{view.error()});
  owner->attachWebView(std::move(*view));
  // 5. Registered under its label; 6. the first navigation.
  const HWND handle = owner->handle();
  // From here on a destruction is handled by onWindowDestroyed through windows_, no longer through
  // the creation flags.
  windows_.emplace(std::string(label), std::move(*mainWindow));
  if (auto navigated = owner->webView()->navigate(initialUrl); !navigated) {
    // Destroyed without counting as the user's close.
    windows_.erase(windows_.find(label));
    return std::unexpected(shell::HostError{navigated.error()});
  }
  return static_cast<shell::WindowId>(reinterpret_cast<std::uintptr_t>(handle));
}

std::optional<shell::WindowId> WindowHost::findWindow(std::string_view label) {
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return static_cast<shell::WindowId>(reinterpret_cast<std::uintptr_t>(found->second->handle()));
}

// A linear search comparing handle values. A window still being created is not found, nor is one
// already erased; callers then do nothing or return an error.
MainWindow* WindowHost::registeredWindow(shell::WindowId id) const {
  for (const auto& [label, window] : windows_) {
    if (static_cast<shell::WindowId>(reinterpret_cast<std::uintptr_t>(window->handle())) == id) return window.get();
  }
  return nullptr;
}

void WindowHost::focusWindow(shell::WindowId window) {
  MainWindow* registered = registeredWindow(window);
  if (registered == nullptr) return;
  // Has to come first: win32::focusWindow returns at once for a window that is not visible.
  registered->showFromBackground();
  win32::focusWindow(registered->handle());
}

void WindowHost::unminimiseWindow(shell::WindowId window) {
  if (MainWindow* registered = registeredWindow(window)) win32::unminimiseWindow(registered->handle());
}

void WindowHost::showBadge(shell::WindowId window, const webhost::Badge& badge) {
  if (MainWindow* registered = registeredWindow(window)) registered->showBadge(badge);
}

std::expected<void, shell::HostError> WindowHost::loadUrl(shell::WindowId window, std::string_view url) {
  MainWindow* registered = registeredWindow(window);
  if (registered == nullptr) return std::unexpected(shell::HostError{"no such window"});
  if (registered->webView() == nullptr) return std::unexpected(shell::HostError{"the window has no web view"});
  if (auto navigated = registered->webView()->navigate(url); !navigated) {
    return std::unexpected(shell::HostError{navigated.error()});
  }
  return {};
}

void WindowHost::closeWindow(shell::WindowId window) {
  // Destroyed rather than sent WM_CLOSE: nothing hides it.
  if (MainWindow* registered = registeredWindow(window)) DestroyWindow(registered->handle());
}

std::expected<void, shell::HostError> WindowHost::addNotificationIcon(shell::NotificationIconSettings settings) {
  if (mainThreadId_ == 0) return std::unexpected(shell::HostError{"the event loop does not exist yet"});
  // One icon per host. A failed creation leaves notificationIcon_ empty, so another attempt is
  // allowed.
  if (notificationIcon_) return std::unexpected(shell::HostError{"the notification-area icon exists already"});
  auto icon = NotificationIcon::create(std::move(settings));
  if (!icon) return std::unexpected(shell::HostError{icon.error()});
  notificationIcon_ = std::move(*icon);
  return {};
}

bool WindowHost::notificationIconShown() { return notificationIcon_ && notificationIcon_->shown(); }

void WindowHost::showErrorDialog(std::string_view title, std::string_view textWithLinks) {
  showErrorTaskDialog(toWide(title), toWide(textWithLinks));
}

// The returned error covers only an address that openingText refuses, and outcome is not called
// then. The result of the launch itself goes to outcome, before this method returns.
std::expected<void, shell::HostError> WindowHost::openWithDefaultHandler(std::string_view url,
                                                                         shell::OpenOutcome outcome) {
  auto text = shell::ExternalOpener::openingText(url);
  if (!text) return std::unexpected(shell::HostError{text.error().message});
  // The shell's open answers in place; under Wine winebrowser is waited for
  // its half second, on this thread.
  shell::ExternalOpener opener(shell::systemOpener());
  auto launched = opener.launch(*text);
  if (outcome) {
    outcome(launched ? std::expected<void, shell::HostError>{}
                     : std::unexpected(shell::HostError{std::move(launched.error().message)}));
  }
  return {};
}

// On the loop's thread fn runs before this returns, ahead of calls already queued: if a worker has
// queued A and the main thread then passes B, B runs first. Before the loop exists mainThreadId_
// is zero, so even the first thread's calls are queued.
void WindowHost::runOnMainThread(std::function<void()> fn) {
  if (mainThreadId_ != 0 && GetCurrentThreadId() == mainThreadId_) {
    fn();
    return;
  }
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back(std::move(fn));
  }
  if (HWND window = messageWindowHandle_.load()) PostMessageW(window, runQueuedCallsMessage, 0, 0);
}

void WindowHost::runQueuedCalls() {
  std::vector<std::function<void()>> calls;
  {
    std::lock_guard lock(queueMutex_);
    // The queue is emptied under the lock but the calls run outside it, so a call may use
    // runOnMainThread and other threads can queue meanwhile. What they add waits for its own
    // message.
    calls.swap(queue_);
  }
  for (auto& call : calls) call();
}

void WindowHost::endProcess(int exitCode) { sys::exitProcess(exitCode); }

void WindowHost::onWindowDestroyed(const std::string& label, HWND window) {
  auto found = windows_.find(label);
  if (found == windows_.end() && label == creatingLabel_) {
    // Not registered yet: createWindow finishes the close once WebView2 has
    // answered, since the window's object is still in its hands.
    closedWhileCreating_ = true;
    return;
  }
  // Ignores a window that is not the one registered under its label, such as one dropped by a
  // failed creation.
  if (found == windows_.end() || found->second->handle() != window) return;
  // label may belong to a callback that goes with the entry, so it is not read after this line.
  windows_.erase(found);
  if (!windows_.empty()) return;
  // The last window is gone: the loop stops unless the handler keeps it.
  if (!deliver(shell::LoopEvent::ExitRequested).exitPrevented()) PostQuitMessage(0);
}

LRESULT CALLBACK WindowHost::messageWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  // Null until WM_NCCREATE has stored the pointer; messages before that take the default path.
  auto* self = reinterpret_cast<WindowHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == runQueuedCallsMessage && self != nullptr) {
    self->runQueuedCalls();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace qm::platform::win32

namespace qm::platform {

std::unique_ptr<shell::WindowHost> createWindowHost() { return std::make_unique<win32::WindowHost>(); }

}  // namespace qm::platform
