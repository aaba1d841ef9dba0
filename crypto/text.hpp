// The text layer of minisign files: UTF-8 validation and line splitting.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qm::crypto {

// The offset of the first byte that breaks well-formed UTF-8 (Unicode 15,
// table 3-7: no overlong forms, no surrogates, nothing above U+10FFFF), or
// nothing when all of it is well formed.
[[nodiscard]] std::optional<std::size_t> firstInvalidUtf8(std::span<const std::uint8_t> bytes);

// Splits at each LF; one CR directly before an LF belongs to the line ending.
// A last line without LF is still a line; a final LF starts no extra line.
[[nodiscard]] std::vector<std::string_view> splitLines(std::string_view text);

}  // namespace qm::crypto
