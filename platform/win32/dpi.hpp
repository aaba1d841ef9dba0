// DPI awareness of the process and the physical size of a window.
#pragma once

#include <windows.h>

namespace qm::platform::win32 {

// Per-monitor awareness v2, else v1; where the context API does not exist,
// shcore's per-monitor awareness, else system awareness. Which one took is
// returned for diagnostics.
enum class DpiAwareness { PerMonitorV2, PerMonitor, PerMonitorShcore, System, Unaware };
DpiAwareness makeProcessDpiAware();

// The primary monitor's DPI (96 = 100 %).
[[nodiscard]] UINT primaryMonitorDpi();
// A monitor's effective DPI; the system's where a monitor has none of its
// own (before Windows 8.1).
[[nodiscard]] UINT monitorDpi(HMONITOR monitor);

// The outer window size whose client area is `clientWidth` x `clientHeight`
// logical pixels at `dpi`.
[[nodiscard]] SIZE windowSizeForClient(double clientWidth, double clientHeight, DWORD style, DWORD exStyle, UINT dpi);

}  // namespace qm::platform::win32
