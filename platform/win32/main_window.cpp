#include "platform/win32/main_window.hpp"

// clang-format off
#include <windows.h>
#include <dwmapi.h>
// clang-format on

#include <utility>

#include "platform/win32/dpi.hpp"
#include "platform/win32/icon.hpp"
#include "platform/win32_common/text.hpp"

namespace qm::platform::win32 {

namespace {

constexpr const wchar_t* topLevelClass = L"QuillmereMainWindow";
constexpr const wchar_t* childClass = L"QuillmereWebViewWindow";
constexpr DWORD topLevelStyle = WS_OVERLAPPEDWINDOW;
constexpr DWORD topLevelExStyle = 0;
// Posted to the child window: destroy the web view outside its notification.
constexpr UINT closeWebViewMessage = WM_APP + 1;
// DWMWA_USE_IMMERSIVE_DARK_MODE, Windows 10 20H1 and later, and the value
// the same attribute had before 20H1.
constexpr DWORD useImmersiveDarkMode = 20;
constexpr DWORD useImmersiveDarkModeBefore20H1 = 19;

std::expected<void, std::string> registerClasses(WNDPROC topLevel, WNDPROC child) {
  static const std::expected<void, std::string> registered = [&]() -> std::expected<void, std::string> {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW top{};
    top.cbSize = sizeof top;
    top.lpfnWndProc = topLevel;
    top.hInstance = instance;
    top.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    top.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    top.lpszClassName = topLevelClass;
    if (RegisterClassExW(&top) == 0)
      return std::unexpected("cannot register the window class: " + errorText(GetLastError()));
    WNDCLASSEXW inner{};
    inner.cbSize = sizeof inner;
    inner.lpfnWndProc = child;
    inner.hInstance = instance;
    inner.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    inner.lpszClassName = childClass;
    if (RegisterClassExW(&inner) == 0) {
      return std::unexpected("cannot register the web view window class: " + errorText(GetLastError()));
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

// Asks DWM for the dark or the light frame. Systems older than both
// attributes keep the light frame.
void applyFrameTheme(HWND window, bool dark) {
  const BOOL value = dark ? TRUE : FALSE;
  if (FAILED(DwmSetWindowAttribute(window, useImmersiveDarkMode, &value, sizeof value))) {
    DwmSetWindowAttribute(window, useImmersiveDarkModeBefore20H1, &value, sizeof value);
  }
}

}  // namespace

bool appsUseDarkTheme() {
  DWORD value = 1;
  DWORD size = sizeof value;
  const LSTATUS status =
      RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                   L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value == 0;
}

std::expected<std::unique_ptr<MainWindow>, std::string> MainWindow::create(const shell::WindowSettings& settings,
                                                                           MainWindowCallbacks callbacks,
                                                                           std::optional<std::wstring> placementFile) {
  if (auto registered = registerClasses(&topLevelProcedure, &childProcedure); !registered) {
    return std::unexpected(registered.error());
  }
  std::unique_ptr<MainWindow> self(new MainWindow(std::move(callbacks), settings));
  if (!settings.icon.rgba.empty()) {
    auto icon = createIcon(settings.icon);
    if (!icon) return std::unexpected(icon.error());
    self->icon_ = std::move(*icon);
  }

  const SIZE size = windowSizeForClient(settings.innerWidth, settings.innerHeight, topLevelStyle, topLevelExStyle,
                                        primaryMonitorDpi());
  std::optional<WindowMemory> memory;
  std::optional<WindowMemory::Opening> opening;
  if (placementFile) opening = memory.emplace(std::move(*placementFile)).opening();
  // Made straight on the monitor it was on, so no DPI change resizes it again.
  const RECT frame = opening ? opening->frame : RECT{CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};
  const int width = opening ? static_cast<int>(frame.right - frame.left) : size.cx;
  const int height = opening ? static_cast<int>(frame.bottom - frame.top) : size.cy;
  const std::wstring title = toWide(settings.title);
  HINSTANCE instance = GetModuleHandleW(nullptr);
  HWND window = CreateWindowExW(topLevelExStyle, topLevelClass, title.c_str(), topLevelStyle, frame.left, frame.top,
                                width, height, nullptr, nullptr, instance, self.get());
  if (window == nullptr) return std::unexpected("cannot create the window: " + errorText(GetLastError()));
  self->window_.reset(window);
  self->handle_ = window;
  // Before the window is shown: the shell announces the button once it is.
  self->badge_.emplace(window, self->callbacks_.taskbar);

  RECT client{};
  GetClientRect(window, &client);
  self->webViewWindow_ = CreateWindowExW(0, childClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                                         client.right, client.bottom, window, nullptr, instance, self.get());
  if (self->webViewWindow_ == nullptr) {
    return std::unexpected("cannot create the web view's window: " + errorText(GetLastError()));
  }

  if (self->icon_) {
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(self->icon_.get()));
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(self->icon_.get()));
  }
  if (appsUseDarkTheme()) applyFrameTheme(window, true);

  self->dropTarget_ = new DropTarget(window, self->callbacks_.onDrop);
  if (FAILED(RegisterDragDrop(window, self->dropTarget_))) {
    self->dropTarget_->Release();
    self->dropTarget_ = nullptr;
  }

  const int showCommand = opening && opening->maximised ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  if (settings.startHidden) {
    // Shown first by showFromBackground, in the state it remembers, and its
    // placement followed from then on.
    self->firstShowCommand_ = showCommand;
    self->memoryOnceShown_ = std::move(memory);
    self->setHiddenInBackground(true);
    return self;
  }
  ShowWindow(window, showCommand);
  UpdateWindow(window);
  self->memory_ = std::move(memory);
  return self;
}

void MainWindow::setHiddenInBackground(bool hidden) {
  hiddenInBackground_ = hidden;
  if (onHiddenChanged_) onHiddenChanged_(hidden);
}

void MainWindow::showFromBackground() {
  if (!hiddenInBackground_ || window_ == nullptr) return;
  // In the state it had when hidden, minimised or maximised included; the
  // first time, in the state it remembers from the last run.
  ShowWindow(handle_, firstShowCommand_.value_or(SW_SHOW));
  if (firstShowCommand_) {
    firstShowCommand_.reset();
    memory_ = std::move(memoryOnceShown_);
  }
  setHiddenInBackground(false);
}

MainWindow::~MainWindow() {
  // Destroyed by its owner rather than by the user: nobody is to be told.
  callbacks_.onDestroyed = nullptr;
  destroyWebView();
  window_.reset();
  if (dropTarget_ != nullptr) dropTarget_->Release();
}

void MainWindow::attachWebView(std::unique_ptr<webview2::WebView> webView) { webView_ = std::move(webView); }

void MainWindow::showBadge(const webhost::Badge& badge) {
  if (badge_) badge_->show(badge);
}

void MainWindow::closeWebViewSoon() {
  if (webViewWindow_ != nullptr) PostMessageW(webViewWindow_, closeWebViewMessage, 0, 0);
}

void MainWindow::destroyWebView() {
  if (webView_ && webView_->creating()) {
    // Closed while the web view is being created again, which runs the
    // message loop: the creation is still on the stack and ends on its own,
    // and its caller deletes the web view.
    webView_.release()->abandon();
  }
  webView_.reset();  // closes the controller while its window still exists
  if (webViewWindow_ != nullptr) DestroyWindow(std::exchange(webViewWindow_, nullptr));
}

LRESULT CALLBACK MainWindow::topLevelProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MainWindow* self = instanceOf<MainWindow>(window, message, lParam);
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // A registered message, so not a constant a case could name.
  if (message == taskbarButtonCreatedMessage()) {
    if (self->badge_) self->badge_->buttonCreated();
    return 0;
  }
  switch (message) {
    case WM_SIZE:
      // Minimised, the web view is hidden rather than shrunk to nothing, so
      // the runtime stops rendering it (Microsoft's guidance for a windowed
      // host); restored, it is shown and fitted again.
      if (wParam == SIZE_MINIMIZED) {
        self->minimised_ = true;
        if (self->webView_) self->webView_->setVisible(false);
        return 0;
      }
      // Maximised, restored, or resized by a program: the user's own
      // resizing is kept once it ends.
      if (self->memory_ && !self->sizingOrMoving_) self->memory_->save(window);
      if (self->webViewWindow_ != nullptr) {
        MoveWindow(self->webViewWindow_, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
      }
      if (std::exchange(self->minimised_, false) && self->webView_) self->webView_->setVisible(true);
      return 0;
    case WM_SETTINGCHANGE:
      // The user switched between the light and the dark app theme.
      if (lParam != 0 && lstrcmpW(reinterpret_cast<LPCWSTR>(lParam), L"ImmersiveColorSet") == 0) {
        applyFrameTheme(window, appsUseDarkTheme());
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_MOVE:
      if (self->memory_ && !self->sizingOrMoving_ && IsIconic(window) == FALSE) self->memory_->save(window);
      if (self->webView_) self->webView_->notifyParentMoved();
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_MOVING:
      if (self->webView_) self->webView_->notifyParentMoved();
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_ENTERSIZEMOVE: self->sizingOrMoving_ = true; return DefWindowProcW(window, message, wParam, lParam);
    case WM_EXITSIZEMOVE:
      self->sizingOrMoving_ = false;
      if (self->memory_) self->memory_->save(window);
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_DPICHANGED: {
      // The system's suggested rectangle keeps the window's logical size on
      // the new monitor and the pointer where it was on the frame.
      const auto* suggested = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                   suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
      if (self->badge_) self->badge_->scaleChanged();
      return 0;
    }
    case WM_CLOSE:
      // The user's close (the frame's button, Alt+F4, the taskbar): hidden
      // while something can bring the window back, closed otherwise.
      if (self->hideOnClose_ && self->hideOnClose_()) {
        ShowWindow(window, SW_HIDE);
        self->setHiddenInBackground(true);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_SETFOCUS:
      // Keyboard input belongs to the page whenever the window is active.
      if (self->webView_) self->webView_->focus();
      return 0;
    case WM_DESTROY:
      if (self->memory_) self->memory_->save(window);
      if (self->dropTarget_ != nullptr) RevokeDragDrop(window);
      self->destroyWebView();
      return 0;
    case WM_NCDESTROY: {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      (void)self->window_.release();
      // May delete `self`; nothing below touches it.
      if (auto onDestroyed = std::move(self->callbacks_.onDestroyed)) onDestroyed(window);
      return DefWindowProcW(window, message, wParam, lParam);
    }
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

LRESULT CALLBACK MainWindow::childProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  MainWindow* self = instanceOf<MainWindow>(window, message, lParam);
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_SIZE:
      if (self->webView_) self->webView_->fitToParent();
      return 0;
    case closeWebViewMessage:
      // The top-level window stays, with an empty client area.
      if (self->webViewWindow_ == window) self->destroyWebView();
      return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace qm::platform::win32
