// Ed25519 signature verification (RFC 8032 section 5.1.7), strict form:
// - S must be below the group order L; checked before any curve arithmetic;
// - a public key that does not decode, or that encodes the neutral element
//   (y = 1, either sign bit), never verifies;
// - R is not decoded; the encoding of S*B - k*A must equal it byte for byte;
// - cofactorless: no multiplication by 8.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "crypto/sha512.hpp"

namespace qm::crypto {

// One verification whose message arrives in pieces: SHA-512(R || A || M)
// is the only pass over the message, so it is fed as the pieces come.
class Ed25519Verifier {
 public:
  Ed25519Verifier(std::span<const std::uint8_t, 64> signature, std::span<const std::uint8_t, 32> publicKey);
  void update(std::span<const std::uint8_t> piece);
  // Whether the signature holds over everything given to update().
  [[nodiscard]] bool finish();

 private:
  std::array<std::uint8_t, 64> signature_;
  std::array<std::uint8_t, 32> publicKey_;
  Sha512 hasher_;
};

[[nodiscard]] bool verifyEd25519(std::span<const std::uint8_t, 64> signature, std::span<const std::uint8_t> message,
                                 std::span<const std::uint8_t, 32> publicKey);

}  // namespace qm::crypto
