/*
 * Turns clicks, keys and menu choices on a notification area icon into the onOpen and onQuit calls
 * of its settings. The window carries the object's address, so the static procedure can find it
 * for each message; icon events arrive there as notificationIconMessage, menu choices as
 * WM_COMMAND. The icon is added at creation and again on each taskbar broadcast, and shown_
 * records whether the latest attempt worked, which tells the destructor if there is an icon to
 * delete.
 */
#include "platform/win32/notification_icon.hpp"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>

#include "platform/win32/icon.hpp"
#include "platform/win32_common/text.hpp"
#include "platform/win32_common/window_class.hpp"

namespace qm::platform::win32 {

namespace {

constexpr UINT iconId = 1;

}  // namespace

std::expected<std::unique_ptr<NotificationIcon>, std::string> NotificationIcon::create(
    shell::NotificationIconSettings settings) {
  std::unique_ptr<NotificationIcon> self(new NotificationIcon(std::move(settings)));
  auto icon = createIcon(self->settings_.icon);
  if (!icon) return std::unexpected(icon.error());
  self->icon_ = std::move(*icon);
  if (auto registered = registerWindowClass(notificationIconWindowClass, &procedure); !registered) {
    return std::unexpected("cannot register the notification icon's window class: " + registered.error());
  }
  // Explorer broadcasts this message when it (re)creates the taskbar.
  self->taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  // The procedure already runs inside this call, while window_ is still empty; it finds the object
  // through the pointer passed last.
  HWND window = CreateWindowExW(0, notificationIconWindowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr,
                                GetModuleHandleW(nullptr), self.get());
  if (window == nullptr) {
    return std::unexpected("cannot create the notification icon's window: " + errorText(GetLastError()));
  }
  self->window_.reset(window);
  self->add();
  return self;
}

NotificationIcon::~NotificationIcon() {
  // The icon is identified by its window, so it must go while window_ still exists; the members
  // are destroyed only after this body.
  if (shown_) {
    NOTIFYICONDATAW data = iconData();
    Shell_NotifyIconW(NIM_DELETE, &data);
  }
  // Messages sent while the window is destroyed then find no object and get default handling.
  if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

// Window and id together name the icon to the shell, so adding and deleting must both start from
// here.
NOTIFYICONDATAW NotificationIcon::iconData() const {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof data;
  data.hWnd = window_.get();
  data.uID = iconId;
  return data;
}

void NotificationIcon::add() {
  NOTIFYICONDATAW data = iconData();
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
  data.uCallbackMessage = notificationIconMessage;
  data.hIcon = icon_.get();
  const std::wstring tip = toWide(settings_.tooltip);
  // szTip holds 128 characters with its terminating null.
  const std::size_t length = std::min(tip.size(), std::size(data.szTip) - 1);
  // At most 127 characters are copied, so a tip of 200 loses its last 73; the zeroed structure
  // supplies the terminator.
  std::copy_n(tip.data(), length, data.szTip);
  shown_ = Shell_NotifyIconW(NIM_ADD, &data) != FALSE;
  if (!shown_) return;
  // Version 4: NIN_SELECT for a click or Enter, WM_CONTEXTMENU for a right
  // click or the menu key, with the pointer's place in wParam.
  data.uVersion = NOTIFYICON_VERSION_4;
  // The version belongs to the icon just added, so each new add has to set it again.
  Shell_NotifyIconW(NIM_SETVERSION, &data);
}

void NotificationIcon::showMenu() {
  UniqueMenu menu(CreatePopupMenu());
  if (!menu) return;
  const std::wstring open = toWide(settings_.openLabel);
  const std::wstring quit = toWide(settings_.quitLabel);
  AppendMenuW(menu.get(), MF_STRING, openCommand, open.c_str());
  AppendMenuW(menu.get(), MF_STRING, quitCommand, quit.c_str());
  SetMenuDefaultItem(menu.get(), openCommand, FALSE);
  POINT at{};
  GetCursorPos(&at);
  // The owner must be the foreground window for the menu to close when
  // the user clicks elsewhere (Microsoft's TrackPopupMenu remarks).
  SetForegroundWindow(window_.get());
  // Without TPM_RETURNCMD the choice is not returned here but reaches the procedure as WM_COMMAND.
  TrackPopupMenuEx(menu.get(), TPM_RIGHTBUTTON | (GetSystemMetrics(SM_MENUDROPALIGNMENT) != 0 ? TPM_RIGHTALIGN : 0),
                   at.x, at.y, window_.get(), nullptr);
  // An empty message makes the owner's thread switch tasks; without it the next menu can close as
  // soon as it opens.
  PostMessageW(window_.get(), WM_NULL, 0, 0);
}

LRESULT CALLBACK NotificationIcon::procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The first message to carry the create parameters; any earlier one finds a null pointer below
  // and gets default handling.
  if (message == WM_NCCREATE) {
    auto* created = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created->lpCreateParams));
  }
  auto* self = reinterpret_cast<NotificationIcon*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // Registration yields 0 on failure, and 0 is also WM_NULL, which showMenu posts; without the
  // second test each menu would then add the icon again.
  if (message == self->taskbarCreated_ && message != 0) {
    self->add();
    return 0;
  }
  switch (message) {
    case notificationIconMessage:
      // In version 4 the low word of lParam is the event and the high word the icon's id.
      switch (LOWORD(lParam)) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
          if (self->settings_.onOpen) self->settings_.onOpen();
          return 0;
        case WM_CONTEXTMENU: self->showMenu(); return 0;
        default: return 0;
      }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case openCommand:
          if (self->settings_.onOpen) self->settings_.onOpen();
          return 0;
        case quitCommand:
          if (self->settings_.onQuit) self->settings_.onQuit();
          return 0;
        default: return DefWindowProcW(window, message, wParam, lParam);
      }
    default: return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace qm::platform::win32
