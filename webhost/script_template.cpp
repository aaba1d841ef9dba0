/*
 * Expands tokens in one forward pass, building a new string and leaving the source untouched.
 */
#include "webhost/script_template.hpp"

namespace qm::webhost {

std::string fillPlaceholders(std::string_view source, std::span<const Placeholder> placeholders) {
  std::string filled;
  filled.reserve(source.size());
  std::size_t position = 0;
  while (position < source.size()) {
    const Placeholder* found = nullptr;
    for (const auto& placeholder : placeholders) {
      // An empty token would match without advancing position and loop forever. When several
      // tokens match here, the first listed wins, even over a longer one.
      if (!placeholder.token.empty() && source.substr(position).starts_with(placeholder.token)) {
        found = &placeholder;
        break;
      }
    }
    if (found != nullptr) {
      filled += found->replacement;
      position += found->token.size();
    } else {
      filled += source[position];
      ++position;
    }
  }
  return filled;
}

}  // namespace qm::webhost
