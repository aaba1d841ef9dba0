// Bringing a top-level window forward: the Win32 side of the window host's
// focus window and unminimise window.
#pragma once

#include <windows.h>

namespace qm::platform::win32 {

// Visible, not minimised and not already in front: SetForegroundWindow; when
// the system refuses, one tap of the left Alt key and a second try. Anything
// else is left alone, a minimised window included.
void focusWindow(HWND window);

// Restores the window when it is minimised.
void unminimiseWindow(HWND window);

}  // namespace qm::platform::win32
