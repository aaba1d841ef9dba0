/*
 * Verifies Ed25519 signatures whose message arrives in pieces. The constructor hashes R and the
 * public key first, update() appends message bytes, and finish() ends the hash, so it must come
 * last. verifyEd25519 runs the three steps over a message held whole.
 */
#include "crypto/ed25519.hpp"

#include <algorithm>

#include "crypto/edwards25519.hpp"
#include "crypto/scalar25519.hpp"

namespace qm::crypto {
namespace {

// y = 1 with either sign bit: the neutral element, or its undecodable "-0" twin.
bool encodesNeutralElement(std::span<const std::uint8_t, 32> key) {
  // The encoding is little-endian, so y = 1 is a first byte of 1 with zeros after it; the mask
  // drops the sign bit in byte 31.
  return key[0] == 1 && std::all_of(key.begin() + 1, key.end() - 1, [](std::uint8_t b) { return b == 0; }) &&
         (key[31] & 0x7F) == 0;
}

}  // namespace

Ed25519Verifier::Ed25519Verifier(std::span<const std::uint8_t, 64> signature,
                                 std::span<const std::uint8_t, 32> publicKey) {
  std::copy(signature.begin(), signature.end(), signature_.begin());
  std::copy(publicKey.begin(), publicKey.end(), publicKey_.begin());
  // k = SHA-512(R || A || M) mod L.
  hasher_.update(std::span(signature_).first<32>());
  hasher_.update(publicKey_);
}

void Ed25519Verifier::update(std::span<const std::uint8_t> piece) { hasher_.update(piece); }

bool Ed25519Verifier::finish() {
  const auto r = std::span(signature_).first<32>();
  const auto s = std::span(signature_).last<32>();
  // S + L gives the same point S*B as S, so without this bound a second signature could be derived
  // from a valid one.
  if (!scalar::isCanonical(s)) return false;
  if (encodesNeutralElement(publicKey_)) return false;
  const auto pointA = edwards::decode(publicKey_);
  if (!pointA) return false;
  const auto k = scalar::reduce(hasher_.finish());

  // S*B - k*A, as (k)(-A) + (S)B.
  const auto check = edwards::encode(edwards::doubleScalarMulBase(k, edwards::negate(*pointA), s));
  return std::equal(check.begin(), check.end(), r.begin());
}

bool verifyEd25519(std::span<const std::uint8_t, 64> signature, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 32> publicKey) {
  Ed25519Verifier verifier(signature, publicKey);
  verifier.update(message);
  return verifier.finish();
}

}  // namespace qm::crypto
