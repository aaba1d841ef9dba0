// The main window's size, position and maximised state, kept in the profile
// folder's placement file (shell/window_placement.hpp) and put back when
// the window is next made. The file holds the frame's normal rectangle in
// physical screen pixels with the DPI of the monitor it lay on, so a window
// that opens on a monitor whose scale changed keeps its size in inches.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "shell/window_placement.hpp"

namespace qm::platform::win32 {

class WindowMemory {
 public:
  explicit WindowMemory(std::wstring file) : file_(std::move(file)) {}

  struct Opening {
    RECT frame;  // screen coordinates
    bool maximised;
  };
  // Where the window opens: the saved placement on the monitors there are
  // now, or nothing without a saved one.
  [[nodiscard]] std::optional<Opening> opening();

  // Reads the window's placement and writes it when it changed since the
  // last write or read.
  void save(HWND window);

 private:
  std::wstring file_;
  std::optional<shell::WindowPlacement> written_;
};

}  // namespace qm::platform::win32
