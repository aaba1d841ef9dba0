/*
 * Computes the checksum one byte at a time through a table of 256 remainders that is built at
 * compile time.
 */
#include "update/install/crc32.hpp"

#include <array>

namespace qm::update {
namespace {

constexpr std::array<std::uint32_t, 256> makeTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t value = i;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1U) != 0 ? (value >> 1) ^ 0xEDB88320U : value >> 1;
    table[i] = value;
  }
  return table;
}

constexpr auto table = makeTable();

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> data) {
  std::uint32_t crc = 0xFFFFFFFFU;
  // The low byte of the running value, mixed with the input byte, picks the entry. Empty input
  // gives 0, as the two inversions cancel out.
  for (const std::uint8_t byte : data) crc = table[(crc ^ byte) & 0xFFU] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFU;
}

}  // namespace qm::update
