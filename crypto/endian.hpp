// Byte-order helpers shared by the hash functions.
#pragma once

#include <cstdint>

namespace qm::crypto {

// p[7] is shifted in first and ends on top, p[0] last at the bottom: bytes 01 02 and six zeros
// give 0x0201 on any host.
inline std::uint64_t loadLittleEndian64(const std::uint8_t* p) {
  std::uint64_t value = 0;
  for (int i = 7; i >= 0; --i) value = (value << 8) | p[i];
  return value;
}

inline void storeLittleEndian64(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint64_t loadBigEndian64(const std::uint8_t* p) {
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
  return value;
}

// The shift runs from 56 at i = 0 to 0 at i = 7, so the top byte lands first.
inline void storeBigEndian64(std::uint8_t* p, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
}

}  // namespace qm::crypto
