// Z85, the ZeroMQ base-85 encoding (ZeroMQ RFC 32).
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::crypto {

struct Z85Error {
  std::string message;
};

// Each 4-byte group, read big-endian, becomes 5 characters, most significant
// first. The input length must be a multiple of 4.
[[nodiscard]] std::expected<std::string, Z85Error> z85Encode(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Z85Error> z85Decode(std::string_view text);

}  // namespace qm::crypto
