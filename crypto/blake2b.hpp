// BLAKE2b-512, unkeyed (RFC 7693).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "crypto/blake2b_kernel.hpp"

namespace qm::crypto {

// The implementations of the compression function. They give the same
// digests; a hasher takes the fastest that this processor runs.
enum class Blake2bKernel {
  Portable,
  Avx2,  // x86-64 processors with AVX2, under a system that saves its registers
};

[[nodiscard]] bool isSupported(Blake2bKernel kernel);

class Blake2b512 {
 public:
  using Digest = std::array<std::uint8_t, 64>;

  Blake2b512();
  // A hasher on the given kernel, where this processor runs it: for the
  // tests and benchmarks that hold the kernels side by side.
  [[nodiscard]] static std::optional<Blake2b512> withKernel(Blake2bKernel kernel);

  void update(std::span<const std::uint8_t> data);
  [[nodiscard]] Digest finish();

  [[nodiscard]] static Digest hash(std::span<const std::uint8_t> data);

 private:
  explicit Blake2b512(Blake2bKernel kernel);

  blake2b::State state_;
  blake2b::Compress compress_;
  std::array<std::uint8_t, 128> buffer_{};
  std::size_t buffered_ = 0;
};

}  // namespace qm::crypto
