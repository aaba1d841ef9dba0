/*
 * Raises the process to the highest DPI awareness Windows grants, reads a monitor's DPI and works
 * out outer window sizes from logical client sizes. Newer entry points are looked up by name, and
 * where one is missing an older call takes over. Awareness has to be set before DPIs are read or
 * windows created, because Windows gives an unaware process virtualised values.
 */
#include "platform/win32/dpi.hpp"

#include <cmath>

namespace qm::platform::win32 {

namespace {

// Resolved at run time: these functions are missing from older Windows
// versions (and some from Wine), and the program must still start there.
template <typename Fn>
Fn resolve(const wchar_t* library, const char* name) {
  HMODULE module = GetModuleHandleW(library);
  // The module is never freed, so function pointers taken from it stay valid.
  if (module == nullptr) module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// PROCESS_PER_MONITOR_DPI_AWARE and MDT_EFFECTIVE_DPI from shellscalingapi.h.
constexpr int processPerMonitorDpiAware = 2;
constexpr int monitorEffectiveDpi = 0;

}  // namespace

DpiAwareness makeProcessDpiAware() {
  using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  if (auto setContext = resolve<SetContextFn>(L"user32.dll", "SetProcessDpiAwarenessContext")) {
    if (setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) return DpiAwareness::PerMonitorV2;
    if (setContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) return DpiAwareness::PerMonitor;
    return DpiAwareness::Unaware;
  }
  using SetAwarenessFn = HRESULT(WINAPI*)(int);
  if (auto setAwareness = resolve<SetAwarenessFn>(L"shcore.dll", "SetProcessDpiAwareness")) {
    if (SUCCEEDED(setAwareness(processPerMonitorDpiAware))) return DpiAwareness::PerMonitorShcore;
  }
  return SetProcessDPIAware() ? DpiAwareness::System : DpiAwareness::Unaware;
}

// The primary monitor's top-left corner is the origin of the virtual screen, so (0, 0) lies on it.
UINT primaryMonitorDpi() { return monitorDpi(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY)); }

UINT monitorDpi(HMONITOR monitor) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
  if (auto getDpi = resolve<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor")) {
    UINT x = 0;
    UINT y = 0;
    // Effective DPI is the same on both axes, so x alone is enough.
    if (SUCCEEDED(getDpi(monitor, monitorEffectiveDpi, &x, &y)) && x != 0) return x;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : USER_DEFAULT_SCREEN_DPI;
}

SIZE windowSizeForClient(double clientWidth, double clientHeight, DWORD style, DWORD exStyle, UINT dpi) {
  const double scale = static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
  // At 144 DPI the scale is 1.5, so an 801 x 600 client becomes 1202 x 900.
  RECT rect{0, 0, static_cast<LONG>(std::lround(clientWidth * scale)),
            static_cast<LONG>(std::lround(clientHeight * scale))};
  using AdjustForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
  static const auto adjustForDpi = resolve<AdjustForDpiFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (adjustForDpi == nullptr || !adjustForDpi(&rect, style, FALSE, exStyle, dpi)) {
    // This call takes no DPI, so the frame may not match `dpi`; the client part is already scaled.
    AdjustWindowRectEx(&rect, style, FALSE, exStyle);
  }
  // Adjusting moves left and top below zero, so right and bottom alone would fall short.
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace qm::platform::win32
