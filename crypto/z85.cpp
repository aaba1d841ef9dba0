/*
 * Converts between bytes and Z85 text group by group, with both directions driven by one alphabet
 * string, from which the decode table is built at compile time. Both check the length before their
 * loop, which keeps the indexing within a group in range. A failure returns a Z85Error and no
 * partial output, while empty input gives empty output.
 */
#include "crypto/z85.hpp"

#include <array>

namespace qm::crypto {
namespace {

constexpr std::string_view alphabet =
    "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";

constexpr std::array<int, 256> makeDecodeTable() {
  std::array<int, 256> table{};
  // -1 marks a byte outside the alphabet; zero cannot, as it is the value of '0'.
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<int>(i);
  }
  return table;
}
constexpr auto decodeTable = makeDecodeTable();

}  // namespace

std::expected<std::string, Z85Error> z85Encode(std::span<const std::uint8_t> bytes) {
  if (bytes.size() % 4 != 0) {
    return std::unexpected(Z85Error{"Z85 input length " + std::to_string(bytes.size()) + " is not a multiple of 4"});
  }
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    std::uint32_t value = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                          (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    std::array<char, 5> group{};
    // Filled from the back, since the remainder yields the least significant digit first: bytes 0,
    // 0, 0, 86 are 1 * 85 + 1 and give "00011".
    for (std::size_t k = 5; k-- > 0;) {
      group[k] = alphabet[value % 85];
      value /= 85;
    }
    out.append(group.data(), group.size());
  }
  return out;
}

std::expected<std::vector<std::uint8_t>, Z85Error> z85Decode(std::string_view text) {
  if (text.size() % 5 != 0) {
    return std::unexpected(Z85Error{"Z85 text length " + std::to_string(text.size()) + " is not a multiple of 5"});
  }
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 5 * 4);
  for (std::size_t i = 0; i < text.size(); i += 5) {
    // Five digits reach 85^5 - 1 = 4437053124, so a 32-bit value could wrap and pass the range
    // check below.
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      const int digit = decodeTable[static_cast<unsigned char>(text[i + k])];
      if (digit < 0) {
        return std::unexpected(Z85Error{"invalid Z85 character at offset " + std::to_string(i + k)});
      }
      value = value * 85 + static_cast<std::uint64_t>(digit);
    }
    if (value > 0xFFFFFFFFu) {
      return std::unexpected(Z85Error{"Z85 group at offset " + std::to_string(i) + " exceeds 32 bits"});
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
      out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  return out;
}

}  // namespace qm::crypto
