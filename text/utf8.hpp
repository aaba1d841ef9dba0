// Validation of UTF-8 text from outside: signature files, archive entry
// names, hand-off messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qm::text {

// The offset of the first byte that breaks well-formed UTF-8 (Unicode 15,
// table 3-7: no overlong forms, no surrogates, nothing above U+10FFFF), or
// nothing when all of it is well formed.
[[nodiscard]] std::optional<std::size_t> firstInvalidUtf8(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::size_t> firstInvalidUtf8(std::string_view text);

[[nodiscard]] inline bool isValidUtf8(std::string_view text) { return !firstInvalidUtf8(text).has_value(); }

}  // namespace qm::text
