// Text placed inside HTML or Pango markup, where it must stay text.
#pragma once

#include <string>
#include <string_view>

namespace qm::text {

// Escapes the five characters that markup reads as syntax, so the result is
// safe in element content and in quoted attribute values. `'` becomes the
// numeric reference, which both HTML and GMarkup read.
[[nodiscard]] std::string escapeMarkup(std::string_view text);

}  // namespace qm::text
