// The program's icon in the taskbar's notification area (Shell_NotifyIconW)
// with its menu, owned by a hidden top-level window of its own: hidden so
// that it never shows, top-level so that it hears the taskbar's
// "TaskbarCreated" broadcast, after which the icon is added again.
#pragma once

#include <windows.h>

#include <expected>
#include <memory>
#include <string>

#include "platform/win32_common/handles.hpp"
#include "shell/window_host.hpp"

namespace qm::platform::win32 {

// The window class of the icon's owner window.
inline constexpr const wchar_t* notificationIconWindowClass = L"QuillmereNotificationIcon";
// The message the notification area sends the owner window (uCallbackMessage).
inline constexpr UINT notificationIconMessage = WM_APP + 1;
// The menu's commands (WM_COMMAND to the owner window).
inline constexpr UINT openCommand = 1;
inline constexpr UINT quitCommand = 2;

class NotificationIcon {
 public:
  // Makes the owner window and adds the icon; a taskbar that takes no icon
  // now leaves it waiting for the next "TaskbarCreated".
  [[nodiscard]] static std::expected<std::unique_ptr<NotificationIcon>, std::string> create(
      shell::NotificationIconSettings settings);
  NotificationIcon(const NotificationIcon&) = delete;
  NotificationIcon& operator=(const NotificationIcon&) = delete;
  // Removes the icon from the notification area.
  ~NotificationIcon();

  [[nodiscard]] bool shown() const { return shown_; }

 private:
  explicit NotificationIcon(shell::NotificationIconSettings settings) : settings_(std::move(settings)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  [[nodiscard]] NOTIFYICONDATAW iconData() const;
  void add();
  void showMenu();

  shell::NotificationIconSettings settings_;
  UniqueIcon icon_;
  UniqueWindow window_;
  UINT taskbarCreated_ = 0;
  bool shown_ = false;
};

}  // namespace qm::platform::win32
