// Unicode Normalization Form C (UAX #15).
#pragma once

#include <string>
#include <string_view>

namespace qm::url::unicode {

[[nodiscard]] std::u32string toNfc(std::u32string_view text);

}  // namespace qm::url::unicode
