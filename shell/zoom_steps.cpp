/*
 * Moves a zoom level along the sorted table of steps, converts a zoom factor to whole percent, and
 * reads and writes the level as text. The table's first and last entries are the limits
 * throughout, so changing them also changes which files are accepted.
 */
#include "shell/zoom_steps.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qm::shell {

int zoomedIn(int percent) {
  // Strictly above: both 100 and 105 give 110.
  const auto above = std::upper_bound(zoomSteps.begin(), zoomSteps.end(), percent);
  return above == zoomSteps.end() ? zoomSteps.back() : *above;
}

int zoomedOut(int percent) {
  // The entry before the first one not below `percent`: 100 gives 90, 105 gives 100.
  const auto atOrAbove = std::lower_bound(zoomSteps.begin(), zoomSteps.end(), percent);
  return atOrAbove == zoomSteps.begin() ? zoomSteps.front() : *(atOrAbove - 1);
}

int zoomPercentOfFactor(double factor) {
  // NaN and infinities fall to the nearer end of the range.
  if (!(factor > 0)) return zoomSteps.front();
  // Clamping before rounding keeps infinity away from lround.
  const double percent = std::clamp(factor * 100.0, double{zoomSteps.front()}, double{zoomSteps.back()});
  return static_cast<int>(std::lround(percent));
}

std::optional<int> parseZoomFile(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  int percent = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), percent);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty() || text.front() == '-') {
    return std::nullopt;
  }
  if (percent < zoomSteps.front() || percent > zoomSteps.back()) return std::nullopt;
  return percent;
}

std::string zoomFileText(int percent) { return std::to_string(percent) + "\n"; }

}  // namespace qm::shell
