// UTF-8 in both directions, one decoder for every layer: validation of text
// from outside (signature files, archive entry names, hand-off messages) and
// the replacing decode the URL parser, IDNA and download names use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::text {

// The offset of the first byte that breaks well-formed UTF-8 (Unicode 15,
// table 3-7: no overlong forms, no surrogates, nothing above U+10FFFF), or
// nothing when all of it is well formed.
[[nodiscard]] std::optional<std::size_t> firstInvalidUtf8(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<std::size_t> firstInvalidUtf8(std::string_view text);

[[nodiscard]] inline bool isValidUtf8(std::string_view text) { return !firstInvalidUtf8(text).has_value(); }

// Decodes UTF-8; every ill-formed sequence becomes U+FFFD, as the WHATWG
// Encoding Standard's "UTF-8 decode without BOM" and JavaScript's USVString
// conversion do. A leading byte order mark is kept (it is a code point like
// any other here).
[[nodiscard]] std::u32string decodeUtf8(std::string_view text);

void appendUtf8(std::string& out, char32_t codePoint);
[[nodiscard]] std::string encodeUtf8(std::u32string_view text);

// The same text with ill-formed sequences replaced by U+FFFD.
[[nodiscard]] std::string sanitiseUtf8(std::string_view text);

}  // namespace qm::text
