// The badge of the Windows client: an overlay icon on the window's taskbar
// button (ITaskbarList3::SetOverlayIcon) showing the count, with the count
// as its accessible description.
#pragma once

// clang-format off
#include <windows.h>
#include <shobjidl.h>
// clang-format on

#include <expected>
#include <functional>
#include <string>

#include "platform/webview2/com_ptr.hpp"
#include "platform/win32_common/handles.hpp"
#include "webhost/badge.hpp"

namespace qm::platform::win32 {

// Where the taskbar's interface comes from: the shell's (systemTaskbar) in
// the client; a test hands in one that records the calls.
using TaskbarSource = std::function<webview2::ComPtr<ITaskbarList3>()>;

// The shell's taskbar list (CLSID_TaskbarList), initialised; empty when the
// shell offers none.
[[nodiscard]] webview2::ComPtr<ITaskbarList3> systemTaskbar();

// The registered message the shell sends a top-level window once its
// taskbar button exists, and again after Explorer restarts.
[[nodiscard]] UINT taskbarButtonCreatedMessage();

// The overlay for a count or the flag, `side` pixels square: a red disc
// with the label in white (the flag: a smaller disc with no label).
[[nodiscard]] std::expected<UniqueIcon, std::string> drawBadgeIcon(const webhost::Badge& badge, int side);

class TaskbarBadge {
 public:
  TaskbarBadge(HWND window, TaskbarSource source) : window_(window), source_(std::move(source)) {}

  // The button exists (again): the badge set so far is put on it.
  void buttonCreated();
  // Kept, and shown once the button exists; Kind::none removes the overlay.
  void show(const webhost::Badge& badge);
  // The window moved to a monitor of another scale: drawn again to match.
  void scaleChanged();

 private:
  void apply();

  HWND window_;
  TaskbarSource source_;
  webview2::ComPtr<ITaskbarList3> taskbar_;  // set once the button exists
  webhost::Badge badge_;
};

}  // namespace qm::platform::win32
