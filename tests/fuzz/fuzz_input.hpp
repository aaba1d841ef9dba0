// Splitting one fuzz input into several fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace qm::fuzz {

// Splits at every occurrence of the separator; at most maxFields fields, the
// last one taking the rest.
inline std::vector<std::string_view> splitFields(const std::uint8_t* data, std::size_t size, char separator,
                                                 std::size_t maxFields) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string_view> fields;
  while (fields.size() + 1 < maxFields) {
    const auto at = text.find(separator);
    if (at == std::string_view::npos) break;
    fields.push_back(text.substr(0, at));
    text.remove_prefix(at + 1);
  }
  fields.push_back(text);
  return fields;
}

}  // namespace qm::fuzz
