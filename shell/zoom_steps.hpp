// The page zoom the user sets with Ctrl+plus, Ctrl+minus, Ctrl+0 and
// Ctrl+wheel, in whole percent, and the small file it is kept in.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qm::shell {

// The steps, the same as WebView2's own zoom control takes on Windows, so
// the page zooms alike on both platforms.
inline constexpr std::array<int, 17> zoomSteps = {25,  33,  50,  67,  75,  80,  90,  100, 110,
                                                  125, 150, 175, 200, 250, 300, 400, 500};
inline constexpr int defaultZoomPercent = 100;

// The file in the profile folder that holds the level: the percent in ASCII
// digits and a line feed.
inline constexpr std::string_view zoomFileName = "zoom-level";
// A longer file is not one this program wrote, and is not read.
inline constexpr std::size_t largestZoomFileBytes = 64;

// The next step above (below) `percent`; the largest (smallest) step stays.
// A level between two steps goes to the nearer one in that direction.
[[nodiscard]] int zoomedIn(int percent);
[[nodiscard]] int zoomedOut(int percent);

// The percent nearest to a zoom factor (1.0 = 100), kept within the steps'
// range.
[[nodiscard]] int zoomPercentOfFactor(double factor);

// The file's level, or nothing for anything but a percent within the steps'
// range.
[[nodiscard]] std::optional<int> parseZoomFile(std::string_view text);
[[nodiscard]] std::string zoomFileText(int percent);

}  // namespace qm::shell
