#include "platform/win32/window_activation.hpp"

#include <array>

namespace qm::platform::win32 {

void focusWindow(HWND window) {
  if (!IsWindowVisible(window) || IsIconic(window) || GetForegroundWindow() == window) return;
  if (SetForegroundWindow(window)) return;
  // Windows lets a process take the foreground right after it received
  // input; a synthetic Alt press and release counts as such input.
  const auto scanCode = static_cast<WORD>(MapVirtualKeyW(VK_MENU, MAPVK_VK_TO_VSC));
  std::array<INPUT, 2> inputs{};
  for (INPUT& input : inputs) {
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = VK_LMENU;
    input.ki.wScan = scanCode;
    input.ki.dwFlags = KEYEVENTF_EXTENDEDKEY;
  }
  inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  SetForegroundWindow(window);
}

void unminimiseWindow(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
}

}  // namespace qm::platform::win32
