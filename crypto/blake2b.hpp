// BLAKE2b-512, unkeyed (RFC 7693).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qm::crypto {

class Blake2b512 {
 public:
  using Digest = std::array<std::uint8_t, 64>;

  Blake2b512();
  void update(std::span<const std::uint8_t> data);
  [[nodiscard]] Digest finish();

  [[nodiscard]] static Digest hash(std::span<const std::uint8_t> data);

 private:
  // Counts `bytes` more input and compresses one block.
  void compressBlock(const std::uint8_t* block, std::size_t bytes, bool last);

  std::array<std::uint64_t, 8> state_;
  std::array<std::uint8_t, 128> buffer_{};
  std::size_t buffered_ = 0;
  std::uint64_t counterLow_ = 0;  // t0 and t1 of RFC 7693: a 128-bit byte count
  std::uint64_t counterHigh_ = 0;
};

}  // namespace qm::crypto
