// Punycode (RFC 3492) for IDNA labels.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::url {

// Encodes a label; nothing on overflow.
[[nodiscard]] std::optional<std::string> punycodeEncode(std::u32string_view input);

// Decodes the part after "xn--"; nothing when it is not valid Punycode.
[[nodiscard]] std::optional<std::u32string> punycodeDecode(std::string_view input);

}  // namespace qm::url
