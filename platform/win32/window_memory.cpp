/*
 * Saves a window's normal rectangle, DPI and maximised state to a file and works out from that
 * file where the window opens next. opening reads and fits the placement to the present monitors;
 * save takes the window's current one. Both keep the last known content in written_, which spares
 * writes that would change nothing.
 */
#include "platform/win32/window_memory.hpp"

#include <cstdio>
#include <vector>

#include "platform/win32/dpi.hpp"
#include "platform/win32_common/text.hpp"
#include "shell/profile_files.hpp"

namespace qm::platform::win32 {

namespace {

shell::ScreenRect screenRect(const RECT& rect) {
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// A monitor that gives no information is left out, and returning TRUE keeps the enumeration going
// to the next.
BOOL CALLBACK addMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM found) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (GetMonitorInfoW(monitor, &info)) {
    reinterpret_cast<std::vector<shell::Monitor>*>(found)->push_back(
        {.workArea = screenRect(info.rcWork),
         .dpi = static_cast<int>(monitorDpi(monitor)),
         .primary = (info.dwFlags & MONITORINFOF_PRIMARY) != 0});
  }
  return TRUE;
}

}  // namespace

std::optional<WindowMemory::Opening> WindowMemory::opening() {
  const auto text = sys::readSmallFile(toUtf8(file_), shell::largestPlacementFileBytes);
  // The read can fail or give no text; both, like text that does not parse, mean no saved
  // placement.
  const auto saved = text && *text ? shell::parsePlacementFile(**text) : std::nullopt;
  if (!saved) return std::nullopt;
  written_ = saved;
  std::vector<shell::Monitor> monitors;
  EnumDisplayMonitors(nullptr, nullptr, &addMonitor, reinterpret_cast<LPARAM>(&monitors));
  const shell::ScreenRect placed = shell::placeOnMonitors(*saved, monitors);
  return Opening{.frame = {placed.x, placed.y, placed.x + placed.width, placed.y + placed.height},
                 .maximised = saved->maximised};
}

void WindowMemory::save(HWND window) {
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  if (!GetWindowPlacement(window, &placement)) return;
  // rcNormalPosition is in workspace coordinates, which start at the work
  // area of the window's monitor; the file holds screen coordinates.
  RECT normal = placement.rcNormalPosition;
  HMONITOR monitor = MonitorFromRect(&normal, MONITOR_DEFAULTTONEAREST);
  MONITORINFO info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return;
  // With a 60-pixel taskbar on the left of a monitor starting at 0, a workspace left of 100
  // becomes 160 on the screen. Without this shift the window would creep at each reopening.
  OffsetRect(&normal, info.rcWork.left - info.rcMonitor.left, info.rcWork.top - info.rcMonitor.top);
  // A window minimised from the maximised state still counts as maximised.
  const bool maximised = placement.showCmd == SW_SHOWMAXIMIZED ||
                         (placement.showCmd == SW_SHOWMINIMIZED && (placement.flags & WPF_RESTORETOMAXIMIZED) != 0);
  const shell::WindowPlacement current{
      .normal = screenRect(normal), .dpi = static_cast<int>(monitorDpi(monitor)), .maximised = maximised};
  if (current.normal.width <= 0 || current.normal.height <= 0 || current == written_) return;
  if (auto saved = sys::replaceFile(toUtf8(file_), shell::placementFileText(current)); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().message.c_str());
    return;
  }
  // Set only after a successful write, so a failed one is tried again at the next save.
  written_ = current;
}

}  // namespace qm::platform::win32
