#include "platform/gtk/download_messages.hpp"

#include <algorithm>

namespace qm::platform::gtk {

std::optional<int> downloadPercent(std::uint64_t received, std::uint64_t total) {
  if (total == 0) return std::nullopt;
  if (received >= total) return 100;
  // In floating point, so no size overflows; short of the total it is
  // below 100 however the division rounds.
  return std::min(99, static_cast<int>(static_cast<long double>(received) * 100 / static_cast<long double>(total)));
}

std::string downloadingMessage(std::string_view shownName, std::string_view folder, std::optional<int> percent) {
  std::string message = "Downloading ";
  message += shownName;
  message += " to ";
  message += folder;
  if (percent) message += " (" + std::to_string(*percent) + " %)";
  return message;
}

}  // namespace qm::platform::gtk
