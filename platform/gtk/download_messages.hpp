// What the download bar says while a download runs. Needs no display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform::gtk {

// How much of a download is in, in whole percent rounded down, so 100 shows
// only once every byte is: nothing while the total is unknown (0, as the
// engine reports a response without a Content-Length). More received than
// announced counts as 100.
[[nodiscard]] std::optional<int> downloadPercent(std::uint64_t received, std::uint64_t total);

// "Downloading <name> to <folder>", with " (<percent> %)" once it is known.
[[nodiscard]] std::string downloadingMessage(std::string_view shownName, std::string_view folder,
                                             std::optional<int> percent);

}  // namespace qm::platform::gtk
