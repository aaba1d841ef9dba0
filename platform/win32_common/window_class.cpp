/*
 * Registers a window class for the running executable's module and reports a failure as text
 * through errorText.
 */
#include "platform/win32_common/window_class.hpp"

#include "platform/win32_common/text.hpp"

namespace qm::platform::win32 {

std::expected<void, std::string> registerWindowClass(const wchar_t* name, WNDPROC procedure) {
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  cls.lpfnWndProc = procedure;
  cls.hInstance = GetModuleHandleW(nullptr);
  cls.lpszClassName = name;
  // A class that already exists keeps the procedure it was registered with.
  if (RegisterClassExW(&cls) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected(errorText(GetLastError()));
  }
  return {};
}

}  // namespace qm::platform::win32
