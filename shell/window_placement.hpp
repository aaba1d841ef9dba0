// Where the main window opens: the size, position and maximised state it
// had when last seen, kept in a small file in the profile folder, and put
// back onto a monitor that still exists.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::shell {

struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

// The window as it was last seen. `normal` is the frame's rectangle when
// neither maximised nor minimised, in the platform's screen coordinates:
// physical pixels on Windows, where `dpi` is the dots per inch of the
// monitor it lay on (96 = 100 %); logical pixels under GTK, where `dpi`
// is always 96.
struct WindowPlacement {
  ScreenRect normal;
  int dpi = 96;
  bool maximised = false;
  friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

struct Monitor {
  ScreenRect workArea;  // the monitor less the task bars and panels
  int dpi = 96;
  bool primary = false;
};

// The file in the profile folder: one line of six decimal numbers,
// "x y width height dpi maximised", maximised 0 or 1.
inline constexpr std::string_view placementFileName = "window-placement";
// A longer file is not one this program wrote, and is not read.
inline constexpr std::size_t largestPlacementFileBytes = 256;

// The file's placement, or nothing for anything else: a size below
// 1 x 1 or beyond 100 000 pixels, a dpi outside 24..2400 or a coordinate
// beyond a million pixels is not one a window had.
[[nodiscard]] std::optional<WindowPlacement> parsePlacementFile(std::string_view text);
[[nodiscard]] std::string placementFileText(const WindowPlacement& placement);

// The rectangle the window opens in. On the monitor whose work area it
// overlaps most, it keeps its position and its size in inches (scaled by
// that monitor's dpi over the saved one). Overlapping none, it goes to
// the middle of the primary monitor's work area (the first monitor's when
// none is marked primary). Either way it is made no larger than that work
// area, and with no monitors at all it stays as saved.
[[nodiscard]] ScreenRect placeOnMonitors(const WindowPlacement& saved, std::span<const Monitor> monitors);

}  // namespace qm::shell
