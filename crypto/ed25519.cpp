#include "crypto/ed25519.hpp"

#include <algorithm>

#include "crypto/edwards25519.hpp"
#include "crypto/scalar25519.hpp"
#include "crypto/sha512.hpp"

namespace qm::crypto {
namespace {

// y = 1 with either sign bit: the neutral element, or its undecodable "-0" twin.
bool encodesNeutralElement(std::span<const std::uint8_t, 32> key) {
  return key[0] == 1 && std::all_of(key.begin() + 1, key.end() - 1, [](std::uint8_t b) { return b == 0; }) &&
         (key[31] & 0x7F) == 0;
}

}  // namespace

bool verifyEd25519(std::span<const std::uint8_t, 64> signature, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 32> publicKey) {
  const auto r = signature.first<32>();
  const auto s = signature.last<32>();
  if (!scalar::isCanonical(s)) return false;
  if (encodesNeutralElement(publicKey)) return false;
  const auto pointA = edwards::decode(publicKey);
  if (!pointA) return false;

  // k = SHA-512(R || A || M) mod L.
  Sha512 hasher;
  hasher.update(r);
  hasher.update(publicKey);
  hasher.update(message);
  const auto digest = hasher.finish();
  const auto k = scalar::reduce(digest);

  // S*B - k*A, as (k)(-A) + (S)B.
  const auto check = edwards::encode(edwards::doubleScalarMulBase(k, edwards::negate(*pointA), s));
  return std::equal(check.begin(), check.end(), r.begin());
}

}  // namespace qm::crypto
