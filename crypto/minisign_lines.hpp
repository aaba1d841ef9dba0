// The line layer of minisign files.
#pragma once

#include <string_view>
#include <vector>

namespace qm::crypto {

// Splits at each LF; one CR directly before an LF belongs to the line ending.
// A last line without LF is still a line; a final LF starts no extra line.
[[nodiscard]] std::vector<std::string_view> splitLines(std::string_view text);

}  // namespace qm::crypto
