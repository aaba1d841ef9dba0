/*
 * Reads and writes the saved window placement as one line of text, and turns a saved placement
 * into a rectangle on the monitors present now. Parsing gives up at the first field that is
 * malformed or out of range, so a caller gets either six checked values or nothing. Placing does
 * not lean on those checks: it clamps the dpi and the size itself. The functions share the limits
 * below and keep no state between calls.
 */
#include "shell/window_placement.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

namespace qm::shell {

namespace {

constexpr int largestSize = 100'000;
constexpr int farthestCoordinate = 1'000'000;
constexpr int smallestDpi = 24;
constexpr int largestDpi = 2400;

// The shared area in square pixels, 0 for rectangles that lie apart or only touch. The edges are
// summed in 64 bits because x + width may not fit an int.
std::int64_t overlap(const ScreenRect& a, const ScreenRect& b) {
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom = std::min<std::int64_t>(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return 0;
  return (right - left) * (bottom - top);
}

// Adding half the divisor rounds a positive length to the nearest pixel: 801 from 96 to 144 dpi is
// (115344 + 48) / 96 = 1202. `fromDpi` must not be 0.
int scaled(int length, int toDpi, int fromDpi) {
  return static_cast<int>((std::int64_t{length} * toDpi + fromDpi / 2) / fromDpi);
}

}  // namespace

std::optional<WindowPlacement> parsePlacementFile(std::string_view text) {
  // One line feed at most is dropped; a second one, or a carriage return, is left over and fails
  // the end check below.
  if (text.ends_with('\n')) text.remove_suffix(1);
  std::array<int, 6> fields{};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) {
      if (at == end || *at != ' ') return std::nullopt;
      ++at;
    }
    // from_chars takes a leading '-' but no '+' or space.
    const auto [next, error] = std::from_chars(at, end, fields[i]);
    // A number too large for an int is reported as an error here, before the range checks.
    if (error != std::errc{} || next == at) return std::nullopt;
    at = next;
  }
  if (at != end) return std::nullopt;
  const auto [x, y, width, height, dpi, maximised] = fields;
  if (x < -farthestCoordinate || x > farthestCoordinate || y < -farthestCoordinate || y > farthestCoordinate) {
    return std::nullopt;
  }
  if (width < 1 || height < 1 || width > largestSize || height > largestSize) return std::nullopt;
  if (dpi < smallestDpi || dpi > largestDpi || (maximised != 0 && maximised != 1)) return std::nullopt;
  return WindowPlacement{.normal = {x, y, width, height}, .dpi = dpi, .maximised = maximised == 1};
}

std::string placementFileText(const WindowPlacement& placement) {
  const ScreenRect& r = placement.normal;
  return std::to_string(r.x) + ' ' + std::to_string(r.y) + ' ' + std::to_string(r.width) + ' ' +
         std::to_string(r.height) + ' ' + std::to_string(placement.dpi) + ' ' + (placement.maximised ? '1' : '0') +
         '\n';
}

ScreenRect placeOnMonitors(const WindowPlacement& saved, std::span<const Monitor> monitors) {
  if (monitors.empty()) return saved.normal;
  const Monitor* best = nullptr;
  std::int64_t bestOverlap = 0;
  for (const Monitor& monitor : monitors) {
    // The comparison is strict, so of two monitors with equal overlap the earlier one wins.
    if (const std::int64_t shared = overlap(saved.normal, monitor.workArea); shared > bestOverlap) {
      best = &monitor;
      bestOverlap = shared;
    }
  }
  const bool onAMonitor = best != nullptr;
  if (!onAMonitor) {
    const auto primary = std::find_if(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });
    best = primary != monitors.end() ? &*primary : &monitors.front();
  }
  const ScreenRect& area = best->workArea;
  const int savedDpi = std::clamp(saved.dpi, smallestDpi, largestDpi);
  const int monitorDpi = std::clamp(best->dpi, smallestDpi, largestDpi);
  ScreenRect placed = saved.normal;
  // std::clamp needs its upper bound to be no less than its lower one, hence at least 1 even for
  // an empty work area.
  placed.width = std::clamp(scaled(saved.normal.width, monitorDpi, savedDpi), 1, std::max(area.width, 1));
  placed.height = std::clamp(scaled(saved.normal.height, monitorDpi, savedDpi), 1, std::max(area.height, 1));
  if (!onAMonitor) {
    placed.x = area.x + (area.width - placed.width) / 2;
    placed.y = area.y + (area.height - placed.height) / 2;
  }
  return placed;
}

}  // namespace qm::shell
