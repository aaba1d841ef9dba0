// Strict RFC 4648 Base64 (section 4: standard alphabet, "=" padding).
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace qm::crypto {

struct DecodeError {
  std::string message;
};

// Accepts only the canonical encoding: length a multiple of 4, padding
// present and only at the end, zero unused bits in the last symbol, and no
// character outside the alphabet (no line breaks or spaces either).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, DecodeError> decodeBase64(std::string_view text);

[[nodiscard]] std::string encodeBase64(const std::vector<std::uint8_t>& bytes);

}  // namespace qm::crypto
