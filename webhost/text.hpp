// Small text helpers of the gate's parsers.
#pragma once

#include <string>
#include <string_view>

namespace qm::webhost {

[[nodiscard]] std::string asciiLowercase(std::string_view text);

// Decodes %XX escapes; a "%" not followed by two hex digits stays as it is.
[[nodiscard]] std::string percentDecode(std::string_view text);

}  // namespace qm::webhost
