// Ed25519 signature verification (RFC 8032 section 5.1.7), strict form:
// - S must be below the group order L; checked before any curve arithmetic;
// - a public key that does not decode, or that encodes the neutral element
//   (y = 1, either sign bit), never verifies;
// - R is not decoded; the encoding of S*B - k*A must equal it byte for byte;
// - cofactorless: no multiplication by 8.
#pragma once

#include <cstdint>
#include <span>

namespace qm::crypto {

[[nodiscard]] bool verifyEd25519(std::span<const std::uint8_t, 64> signature, std::span<const std::uint8_t> message,
                                 std::span<const std::uint8_t, 32> publicKey);

}  // namespace qm::crypto
