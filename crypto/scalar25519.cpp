#include "crypto/scalar25519.hpp"

#include "crypto/endian.hpp"
#include "crypto/field25519.hpp"

namespace qm::crypto::scalar {
namespace {

using field::Wide;

// L and floor(2^512 / L) in 64-bit limbs, least significant first.
constexpr std::uint64_t orderL[4] = {0x5812631a5cf5d3ed, 0x14def9dea2f79cd6, 0, 0x1000000000000000};
constexpr std::uint64_t barrettMu[5] = {0xed9ce5a30a2c131b, 0x2106215d086329a7, 0xffffffffffffffeb, 0xffffffffffffffff,
                                        0xf};

// r -= L when r >= L, on five limbs.
void subtractOrderIfAbove(std::uint64_t (&r)[5]) {
  std::uint64_t difference[5];
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const std::uint64_t subtrahend = i < 4 ? orderL[i] : 0;
    const Wide d = Wide{r[i]} - subtrahend - borrow;
    difference[i] = static_cast<std::uint64_t>(d);
    borrow = static_cast<std::uint64_t>(d >> 64) & 1;
  }
  if (borrow == 0) {
    for (std::size_t i = 0; i < 5; ++i) r[i] = difference[i];
  }
}

}  // namespace

bool isCanonical(std::span<const std::uint8_t, 32> s) {
  // Compare from the most significant byte down.
  for (int i = 3; i >= 0; --i) {
    const std::uint64_t word = loadLittleEndian64(s.data() + 8 * i);
    if (word != orderL[i]) return word < orderL[i];
  }
  return false;
}

// Barrett reduction, Handbook of Applied Cryptography algorithm 14.42 with
// base 2^64 and k = 4 (L < 2^256, input < 2^512).
std::array<std::uint8_t, 32> reduce(std::span<const std::uint8_t, 64> wide) {
  std::uint64_t x[8];
  for (std::size_t i = 0; i < 8; ++i) x[i] = loadLittleEndian64(wide.data() + 8 * i);

  // q2 = floor(x / 2^192) * mu; only q3 = floor(q2 / 2^320) is needed.
  std::uint64_t q2[10] = {};
  for (std::size_t i = 0; i < 5; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; j < 5; ++j) {
      const Wide product = Wide{x[3 + i]} * barrettMu[j] + q2[i + j] + carry;
      q2[i + j] = static_cast<std::uint64_t>(product);
      carry = static_cast<std::uint64_t>(product >> 64);
    }
    q2[i + 5] = carry;
  }
  const std::uint64_t* q3 = q2 + 5;

  // r = (x - q3 * L) mod 2^320, which lies below 3L.
  std::uint64_t q3L[5] = {};
  for (std::size_t i = 0; i < 5; ++i) {
    std::uint64_t carry = 0;
    for (std::size_t j = 0; i + j < 5 && j < 4; ++j) {
      const Wide product = Wide{q3[i]} * orderL[j] + q3L[i + j] + carry;
      q3L[i + j] = static_cast<std::uint64_t>(product);
      carry = static_cast<std::uint64_t>(product >> 64);
    }
    if (i + 4 < 5) q3L[i + 4] += carry;
  }
  std::uint64_t r[5];
  std::uint64_t borrow = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    const Wide d = Wide{x[i]} - q3L[i] - borrow;
    r[i] = static_cast<std::uint64_t>(d);
    borrow = static_cast<std::uint64_t>(d >> 64) & 1;
  }
  subtractOrderIfAbove(r);
  subtractOrderIfAbove(r);

  std::array<std::uint8_t, 32> out{};
  for (std::size_t i = 0; i < 4; ++i) storeLittleEndian64(out.data() + 8 * i, r[i]);
  return out;
}

std::array<std::int8_t, 256> nonAdjacentForm(std::span<const std::uint8_t, 32> s, unsigned width) {
  std::uint64_t limbs[5] = {};
  for (std::size_t i = 0; i < 4; ++i) limbs[i] = loadLittleEndian64(s.data() + 8 * i);
  const std::uint64_t windowSize = std::uint64_t{1} << width;
  const std::uint64_t windowMask = windowSize - 1;

  std::array<std::int8_t, 256> digits{};
  std::uint64_t carry = 0;
  std::size_t position = 0;
  // Read w bits at each position; an odd window (after the carry from a
  // negative digit below) becomes a digit and the next w - 1 digits stay zero.
  // For values below 2^253 the last carry lands below bit 256.
  while (position < 256) {
    const std::size_t limb = position / 64;
    const std::size_t bit = position % 64;
    std::uint64_t bits = limbs[limb] >> bit;
    if (bit + width > 64) bits |= limbs[limb + 1] << (64 - bit);
    const std::uint64_t window = carry + (bits & windowMask);
    if ((window & 1) == 0) {
      ++position;
      continue;
    }
    if (window < windowSize / 2) {
      carry = 0;
      digits[position] = static_cast<std::int8_t>(window);
    } else {
      carry = 1;
      digits[position] =
          static_cast<std::int8_t>(static_cast<std::int64_t>(window) - static_cast<std::int64_t>(windowSize));
    }
    position += width;
  }
  return digits;
}

}  // namespace qm::crypto::scalar
