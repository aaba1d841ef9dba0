// SHA-512 (FIPS 180-4).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace qm::crypto {

class Sha512 {
 public:
  using Digest = std::array<std::uint8_t, 64>;

  Sha512();
  void update(std::span<const std::uint8_t> data);
  // Folds the padding into state_ and resets nothing, so an object serves one message and this
  // call comes last.
  [[nodiscard]] Digest finish();

  [[nodiscard]] static Digest hash(std::span<const std::uint8_t> data);

 private:
  std::array<std::uint64_t, 8> state_;
  std::array<std::uint8_t, 128> buffer_{};
  // Below 128 between calls, since update() compresses a full buffer at once.
  std::size_t buffered_ = 0;
  std::uint64_t totalBytes_ = 0;  // messages here stay far below 2^64 bytes
};

}  // namespace qm::crypto
