// Fills placeholder tokens in the page bridge scripts.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace qm::webhost {

struct Placeholder {
  std::string_view token;
  std::string replacement;
};

// Replaces every occurrence of each token, scanning the source once from left
// to right: replacement text is copied, never rescanned, so a value that
// happens to contain a token stays as it is.
[[nodiscard]] std::string fillPlaceholders(std::string_view source, std::span<const Placeholder> placeholders);

}  // namespace qm::webhost
