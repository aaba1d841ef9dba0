// Scalars modulo the prime order of the Ed25519 base point,
// L = 2^252 + 27742317777372353535851937790883648493.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace qm::crypto::scalar {

// Whether 32 little-endian bytes hold a value below L.
[[nodiscard]] bool isCanonical(std::span<const std::uint8_t, 32> s);

// A 512-bit little-endian value reduced modulo L.
[[nodiscard]] std::array<std::uint8_t, 32> reduce(std::span<const std::uint8_t, 64> wide);

// Width-w non-adjacent form of a value below 2^253: digits[i] is zero or odd
// with |digits[i]| < 2^(w-1), value = sum of digits[i] * 2^i, and any w
// consecutive digits hold at most one non-zero one.
[[nodiscard]] std::array<std::int8_t, 256> nonAdjacentForm(std::span<const std::uint8_t, 32> s, unsigned width);

}  // namespace qm::crypto::scalar
