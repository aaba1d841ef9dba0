// Arithmetic modulo p = 2^255 - 19 in radix 2^51: five 64-bit limbs, products
// in 128 bits. Used only by the curve code, so everything is inline.
//
// Limb bounds: mul, square, sub and carry results are "tight" (each limb below
// 2^51 plus a little); add does not carry, so its limbs stay below 2^53, which
// mul, square and the subtrahend of sub all accept.
#pragma once

#include <array>
#include <cstdint>

namespace qm::crypto::field {

__extension__ typedef unsigned __int128 Wide;

struct Fe {
  std::uint64_t v[5];
};

constexpr std::uint64_t mask51 = (std::uint64_t{1} << 51) - 1;

inline constexpr Fe zero() { return {{0, 0, 0, 0, 0}}; }
inline constexpr Fe one() { return {{1, 0, 0, 0, 0}}; }

inline Fe add(const Fe& a, const Fe& b) {
  return {{a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3], a.v[4] + b.v[4]}};
}

inline Fe carry(const Fe& a) {
  Fe r = a;
  r.v[1] += r.v[0] >> 51;
  r.v[0] &= mask51;
  r.v[2] += r.v[1] >> 51;
  r.v[1] &= mask51;
  r.v[3] += r.v[2] >> 51;
  r.v[2] &= mask51;
  r.v[4] += r.v[3] >> 51;
  r.v[3] &= mask51;
  r.v[0] += 19 * (r.v[4] >> 51);
  r.v[4] &= mask51;
  return r;
}

// a - b computed as a + 4p - b, so no limb goes below zero for b < 2^53.
inline Fe sub(const Fe& a, const Fe& b) {
  constexpr std::uint64_t fourP0 = 4 * ((std::uint64_t{1} << 51) - 19);
  constexpr std::uint64_t fourPi = 4 * mask51;
  return carry({{a.v[0] + fourP0 - b.v[0], a.v[1] + fourPi - b.v[1], a.v[2] + fourPi - b.v[2], a.v[3] + fourPi - b.v[3],
                 a.v[4] + fourPi - b.v[4]}});
}

inline Fe neg(const Fe& a) { return sub(zero(), a); }

inline Fe reduceWide(Wide r0, Wide r1, Wide r2, Wide r3, Wide r4) {
  r1 += static_cast<std::uint64_t>(r0 >> 51);
  r2 += static_cast<std::uint64_t>(r1 >> 51);
  r3 += static_cast<std::uint64_t>(r2 >> 51);
  r4 += static_cast<std::uint64_t>(r3 >> 51);
  Fe r{{static_cast<std::uint64_t>(r0) & mask51, static_cast<std::uint64_t>(r1) & mask51,
        static_cast<std::uint64_t>(r2) & mask51, static_cast<std::uint64_t>(r3) & mask51,
        static_cast<std::uint64_t>(r4) & mask51}};
  // 2^255 = 19 (mod p): the carry out of the top limb wraps around times 19.
  r.v[0] += 19 * static_cast<std::uint64_t>(r4 >> 51);
  r.v[1] += r.v[0] >> 51;
  r.v[0] &= mask51;
  return r;
}

inline Fe mul(const Fe& a, const Fe& b) {
  const std::uint64_t b1 = 19 * b.v[1], b2 = 19 * b.v[2], b3 = 19 * b.v[3], b4 = 19 * b.v[4];
  const Wide r0 = Wide{a.v[0]} * b.v[0] + Wide{a.v[1]} * b4 + Wide{a.v[2]} * b3 + Wide{a.v[3]} * b2 + Wide{a.v[4]} * b1;
  const Wide r1 =
      Wide{a.v[0]} * b.v[1] + Wide{a.v[1]} * b.v[0] + Wide{a.v[2]} * b4 + Wide{a.v[3]} * b3 + Wide{a.v[4]} * b2;
  const Wide r2 =
      Wide{a.v[0]} * b.v[2] + Wide{a.v[1]} * b.v[1] + Wide{a.v[2]} * b.v[0] + Wide{a.v[3]} * b4 + Wide{a.v[4]} * b3;
  const Wide r3 =
      Wide{a.v[0]} * b.v[3] + Wide{a.v[1]} * b.v[2] + Wide{a.v[2]} * b.v[1] + Wide{a.v[3]} * b.v[0] + Wide{a.v[4]} * b4;
  const Wide r4 = Wide{a.v[0]} * b.v[4] + Wide{a.v[1]} * b.v[3] + Wide{a.v[2]} * b.v[2] + Wide{a.v[3]} * b.v[1] +
                  Wide{a.v[4]} * b.v[0];
  return reduceWide(r0, r1, r2, r3, r4);
}

inline Fe square(const Fe& a) {
  const std::uint64_t d0 = 2 * a.v[0], d1 = 2 * a.v[1], d2 = 2 * a.v[2];
  const std::uint64_t a3x19 = 19 * a.v[3], a4x19 = 19 * a.v[4];
  const std::uint64_t d3x19 = 2 * a3x19;
  const Wide r0 = Wide{a.v[0]} * a.v[0] + Wide{d1} * a4x19 + Wide{d2} * a3x19;
  const Wide r1 = Wide{d0} * a.v[1] + Wide{d2} * a4x19 + Wide{a.v[3]} * a3x19;
  const Wide r2 = Wide{d0} * a.v[2] + Wide{a.v[1]} * a.v[1] + Wide{d3x19} * a.v[4];
  const Wide r3 = Wide{d0} * a.v[3] + Wide{d1} * a.v[2] + Wide{a.v[4]} * a4x19;
  const Wide r4 = Wide{d0} * a.v[4] + Wide{d1} * a.v[3] + Wide{a.v[2]} * a.v[2];
  return reduceWide(r0, r1, r2, r3, r4);
}

inline Fe squareTimes(Fe a, int count) {
  for (int i = 0; i < count; ++i) a = square(a);
  return a;
}

// a^(2^250 - 1) and a^11, the common stem of inversion and square roots.
struct PowerStem {
  Fe pow2_250_1;
  Fe pow11;
};

inline PowerStem powerStem(const Fe& a) {
  const Fe a2 = square(a);
  const Fe a9 = mul(squareTimes(a2, 2), a);
  const Fe a11 = mul(a9, a2);
  const Fe p5 = mul(square(a11), a9);  // 2^5 - 1
  const Fe p10 = mul(squareTimes(p5, 5), p5);
  const Fe p20 = mul(squareTimes(p10, 10), p10);
  const Fe p40 = mul(squareTimes(p20, 20), p20);
  const Fe p50 = mul(squareTimes(p40, 10), p10);
  const Fe p100 = mul(squareTimes(p50, 50), p50);
  const Fe p200 = mul(squareTimes(p100, 100), p100);
  const Fe p250 = mul(squareTimes(p200, 50), p50);
  return {p250, a11};
}

// a^(p - 2) = a^(2^255 - 21): the inverse (0 for 0).
inline Fe invert(const Fe& a) {
  const PowerStem stem = powerStem(a);
  return mul(squareTimes(stem.pow2_250_1, 5), stem.pow11);
}

// a^((p - 5) / 8) = a^(2^252 - 3), for square roots (RFC 8032 section 5.1.3).
inline Fe powP58(const Fe& a) { return mul(squareTimes(powerStem(a).pow2_250_1, 2), a); }

// Loads 255 bits little-endian; bit 255 is ignored. The value may be >= p.
inline Fe fromBytes(const std::uint8_t* s) {
  auto load64 = [s](int offset) {
    std::uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | s[offset + i];
    return value;
  };
  return {{load64(0) & mask51, (load64(6) >> 3) & mask51, (load64(12) >> 6) & mask51, (load64(19) >> 1) & mask51,
           (load64(24) >> 12) & mask51}};
}

// The canonical encoding: the value fully reduced below p.
inline std::array<std::uint8_t, 32> toBytes(const Fe& a) {
  Fe t = carry(carry(a));
  // t < 2^255 + small; t >= p exactly when t + 19 carries out of bit 255.
  std::uint64_t q = (t.v[0] + 19) >> 51;
  q = (t.v[1] + q) >> 51;
  q = (t.v[2] + q) >> 51;
  q = (t.v[3] + q) >> 51;
  q = (t.v[4] + q) >> 51;
  t.v[0] += 19 * q;
  t.v[1] += t.v[0] >> 51;
  t.v[0] &= mask51;
  t.v[2] += t.v[1] >> 51;
  t.v[1] &= mask51;
  t.v[3] += t.v[2] >> 51;
  t.v[2] &= mask51;
  t.v[4] += t.v[3] >> 51;
  t.v[3] &= mask51;
  t.v[4] &= mask51;
  const std::uint64_t w0 = t.v[0] | (t.v[1] << 51);
  const std::uint64_t w1 = (t.v[1] >> 13) | (t.v[2] << 38);
  const std::uint64_t w2 = (t.v[2] >> 26) | (t.v[3] << 25);
  const std::uint64_t w3 = (t.v[3] >> 39) | (t.v[4] << 12);
  std::array<std::uint8_t, 32> out{};
  const std::uint64_t words[4] = {w0, w1, w2, w3};
  for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<std::uint8_t>(words[i / 8] >> (8 * (i % 8)));
  return out;
}

inline bool isZero(const Fe& a) {
  const auto bytes = toBytes(a);
  std::uint8_t any = 0;
  for (const auto byte : bytes) any |= byte;
  return any == 0;
}

inline bool equal(const Fe& a, const Fe& b) { return isZero(sub(a, b)); }

// The sign of RFC 8032: the least significant bit of the canonical value.
inline bool isNegative(const Fe& a) { return (toBytes(a)[0] & 1) != 0; }

}  // namespace qm::crypto::field
