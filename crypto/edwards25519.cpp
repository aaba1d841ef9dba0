#include "crypto/edwards25519.hpp"

#include "crypto/scalar25519.hpp"

namespace qm::crypto::edwards {
namespace {

using field::Fe;

// d = -121665/121666 and sqrt(-1) = 2^((p-1)/4), in radix 2^51.
constexpr Fe curveD{{0x34dca135978a3, 0x1a8283b156ebd, 0x5e7a26001c029, 0x739c663a03cbb, 0x52036cee2b6ff}};
constexpr Fe curveD2{{0x69b9426b2f159, 0x35050762add7a, 0x3cf44c0038052, 0x6738cc7407977, 0x2406d9dc56dff}};
constexpr Fe sqrtMinusOne{{0x61b274a0ea0b0, 0xd5a5fc8f189d, 0x7ef5e9cbd0c60, 0x78595a6804c9e, 0x2b8324804fc1d}};

// (X : Y : Z) with x = X/Z, y = Y/Z: enough for doubling.
struct Projective {
  Fe x, y, z;
};

// The ((X : Z), (Y : T)) result of one addition or doubling, before the
// multiplications that bring it back to one of the forms above.
struct Completed {
  Fe x, y, z, t;
};

// A point ready for addition: (Y + X, Y - X, Z, 2*d*T).
struct Cached {
  Fe yPlusX, yMinusX, z, t2d;
};

Projective toProjective(const Completed& p) {
  return {field::mul(p.x, p.t), field::mul(p.y, p.z), field::mul(p.z, p.t)};
}

Point toPoint(const Completed& p) {
  return {field::mul(p.x, p.t), field::mul(p.y, p.z), field::mul(p.z, p.t), field::mul(p.x, p.y)};
}

Cached toCached(const Point& p) { return {field::add(p.y, p.x), field::sub(p.y, p.x), p.z, field::mul(p.t, curveD2)}; }

// "dbl-2008-hwcd" for a = -1. The result is the negation of each coordinate,
// which is the same projective point.
Completed twice(const Projective& p) {
  const Fe xx = field::square(p.x);
  const Fe yy = field::square(p.y);
  const Fe zz2 = field::add(field::square(p.z), field::square(p.z));
  const Fe sum = field::square(field::add(p.x, p.y));
  const Fe yyPlusXx = field::add(yy, xx);
  const Fe yyMinusXx = field::sub(yy, xx);
  return {field::sub(sum, yyPlusXx), yyPlusXx, yyMinusXx, field::sub(zz2, yyMinusXx)};
}

// "add-2008-hwcd-3"; subtracting adds the negation -(x, y) = (-x, y), which
// swaps Y + X with Y - X and negates T.
Completed addOrSubtract(const Point& p, const Cached& q, bool subtract) {
  const Fe a = field::mul(field::sub(p.y, p.x), subtract ? q.yPlusX : q.yMinusX);
  const Fe b = field::mul(field::add(p.y, p.x), subtract ? q.yMinusX : q.yPlusX);
  const Fe c = field::mul(p.t, q.t2d);
  const Fe zz = field::mul(p.z, q.z);
  const Fe d = field::add(zz, zz);
  return {field::sub(b, a), field::add(b, a), subtract ? field::sub(d, c) : field::add(d, c),
          subtract ? field::add(d, c) : field::sub(d, c)};
}

// The same with an affine point (Z = 1): "madd-2008-hwcd-3".
Completed addOrSubtract(const Point& p, const Precomputed& q, bool subtract) {
  const Fe a = field::mul(field::sub(p.y, p.x), subtract ? q.yPlusX : q.yMinusX);
  const Fe b = field::mul(field::add(p.y, p.x), subtract ? q.yMinusX : q.yPlusX);
  const Fe c = field::mul(p.t, q.xy2d);
  const Fe d = field::add(p.z, p.z);
  return {field::sub(b, a), field::add(b, a), subtract ? field::sub(d, c) : field::add(d, c),
          subtract ? field::add(d, c) : field::sub(d, c)};
}

}  // namespace

std::optional<Point> decode(std::span<const std::uint8_t, 32> encoding) {
  // Step 1: y must be below p = 2^255 - 19, i.e. not 0x7FFF...FFED to 0x7FFF...FFFF.
  bool belowTop = (encoding[31] & 0x7F) != 0x7F || encoding[0] < 0xED;
  for (std::size_t i = 1; i < 31 && !belowTop; ++i) belowTop = encoding[i] != 0xFF;
  if (!belowTop) return std::nullopt;
  const bool signBit = (encoding[31] & 0x80) != 0;
  const Fe y = field::fromBytes(encoding.data());

  // Step 2: x^2 = u/v with u = y^2 - 1, v = d y^2 + 1; candidate x = u v^3 (u v^7)^((p-5)/8).
  const Fe yy = field::square(y);
  const Fe u = field::sub(yy, field::one());
  const Fe v = field::add(field::mul(yy, curveD), field::one());
  const Fe v3 = field::mul(field::square(v), v);
  const Fe uv7 = field::mul(field::mul(u, v3), field::mul(v3, v));
  Fe x = field::mul(field::mul(u, v3), field::powP58(uv7));

  // Step 3: v x^2 must be u or -u; in the second case x is multiplied by sqrt(-1).
  const Fe vxx = field::mul(v, field::square(x));
  if (!field::equal(vxx, u)) {
    if (!field::equal(vxx, field::neg(u))) return std::nullopt;
    x = field::mul(x, sqrtMinusOne);
  }

  // Step 4: x = 0 has no negative form; otherwise pick the root with the given sign.
  if (signBit && field::isZero(x)) return std::nullopt;
  if (field::isNegative(x) != signBit) x = field::neg(x);
  return Point{x, y, field::one(), field::mul(x, y)};
}

std::array<std::uint8_t, 32> encode(const Point& p) {
  const Fe zInverse = field::invert(p.z);
  const Fe x = field::mul(p.x, zInverse);
  auto bytes = field::toBytes(field::mul(p.y, zInverse));
  if (field::isNegative(x)) bytes[31] |= 0x80;
  return bytes;
}

Point negate(const Point& p) { return {field::neg(p.x), p.y, p.z, field::neg(p.t)}; }

Point doubleScalarMulBase(std::span<const std::uint8_t, 32> a, const Point& pointA,
                          std::span<const std::uint8_t, 32> b) {
  // Width 5 for A (8 odd multiples built here), width 8 for B (the table).
  const auto aDigits = scalar::nonAdjacentForm(a, 5);
  const auto bDigits = scalar::nonAdjacentForm(b, 8);

  Cached aMultiples[8];
  aMultiples[0] = toCached(pointA);
  const Point twiceA = toPoint(twice({pointA.x, pointA.y, pointA.z}));
  for (std::size_t i = 1; i < 8; ++i)
    aMultiples[i] = toCached(toPoint(addOrSubtract(twiceA, aMultiples[i - 1], false)));

  int top = 255;
  while (top >= 0 && aDigits[static_cast<std::size_t>(top)] == 0 && bDigits[static_cast<std::size_t>(top)] == 0) --top;

  if (top < 0) return {field::zero(), field::one(), field::one(), field::zero()};
  Projective accumulator{field::zero(), field::one(), field::one()};
  Completed sum{};
  for (int i = top; i >= 0; --i) {
    const auto index = static_cast<std::size_t>(i);
    sum = twice(accumulator);
    if (aDigits[index] != 0) {
      const int digit = aDigits[index];
      sum = addOrSubtract(toPoint(sum), aMultiples[(digit < 0 ? -digit : digit) / 2], digit < 0);
    }
    if (bDigits[index] != 0) {
      const int digit = bDigits[index];
      sum = addOrSubtract(toPoint(sum), baseOddMultiples[static_cast<std::size_t>((digit < 0 ? -digit : digit) / 2)],
                          digit < 0);
    }
    accumulator = toProjective(sum);
  }
  return toPoint(sum);
}

}  // namespace qm::crypto::edwards
