#include "crypto/sha512.hpp"

#include <algorithm>
#include <bit>

#include "crypto/endian.hpp"

namespace qm::crypto {
namespace {

// FIPS 180-4 section 4.2.3.
constexpr std::array<std::uint64_t, 80> roundConstants{
    0x428a2f98d728ae22, 0x7137449123ef65cd, 0xb5c0fbcfec4d3b2f, 0xe9b5dba58189dbbc, 0x3956c25bf348b538,
    0x59f111f1b605d019, 0x923f82a4af194f9b, 0xab1c5ed5da6d8118, 0xd807aa98a3030242, 0x12835b0145706fbe,
    0x243185be4ee4b28c, 0x550c7dc3d5ffb4e2, 0x72be5d74f27b896f, 0x80deb1fe3b1696b1, 0x9bdc06a725c71235,
    0xc19bf174cf692694, 0xe49b69c19ef14ad2, 0xefbe4786384f25e3, 0x0fc19dc68b8cd5b5, 0x240ca1cc77ac9c65,
    0x2de92c6f592b0275, 0x4a7484aa6ea6e483, 0x5cb0a9dcbd41fbd4, 0x76f988da831153b5, 0x983e5152ee66dfab,
    0xa831c66d2db43210, 0xb00327c898fb213f, 0xbf597fc7beef0ee4, 0xc6e00bf33da88fc2, 0xd5a79147930aa725,
    0x06ca6351e003826f, 0x142929670a0e6e70, 0x27b70a8546d22ffc, 0x2e1b21385c26c926, 0x4d2c6dfc5ac42aed,
    0x53380d139d95b3df, 0x650a73548baf63de, 0x766a0abb3c77b2a8, 0x81c2c92e47edaee6, 0x92722c851482353b,
    0xa2bfe8a14cf10364, 0xa81a664bbc423001, 0xc24b8b70d0f89791, 0xc76c51a30654be30, 0xd192e819d6ef5218,
    0xd69906245565a910, 0xf40e35855771202a, 0x106aa07032bbd1b8, 0x19a4c116b8d2d0c8, 0x1e376c085141ab53,
    0x2748774cdf8eeb99, 0x34b0bcb5e19b48a8, 0x391c0cb3c5c95a63, 0x4ed8aa4ae3418acb, 0x5b9cca4f7763e373,
    0x682e6ff3d6b2b8a3, 0x748f82ee5defb2fc, 0x78a5636f43172f60, 0x84c87814a1f0ab72, 0x8cc702081a6439ec,
    0x90befffa23631e28, 0xa4506cebde82bde9, 0xbef9a3f7b2c67915, 0xc67178f2e372532b, 0xca273eceea26619c,
    0xd186b8c721c0c207, 0xeada7dd6cde0eb1e, 0xf57d4f7fee6ed178, 0x06f067aa72176fba, 0x0a637dc5a2c898a6,
    0x113f9804bef90dae, 0x1b710b35131c471b, 0x28db77f523047d84, 0x32caab7b40c72493, 0x3c9ebe0a15c9bebc,
    0x431d67c49c100d4c, 0x4cc5d4becb3e42b6, 0x597f299cfc657e2a, 0x5fcb6fab3ad6faec, 0x6c44198c4a475817};

// Section 5.3.5.
constexpr std::array<std::uint64_t, 8> initialState{0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                                    0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                                    0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// Nested so that only one copy of x is needed (fewer moves without BMI2):
// rotr(x, 28) ^ rotr(x, 34) ^ rotr(x, 39) = rotr(rotr(rotr(x, 5) ^ x, 6) ^ x, 28).
inline std::uint64_t bigSigma0(std::uint64_t x) { return std::rotr(std::rotr(std::rotr(x, 5) ^ x, 6) ^ x, 28); }
// rotr(x, 14) ^ rotr(x, 18) ^ rotr(x, 41) = rotr(rotr(rotr(x, 23) ^ x, 4) ^ x, 14).
inline std::uint64_t bigSigma1(std::uint64_t x) { return std::rotr(std::rotr(std::rotr(x, 23) ^ x, 4) ^ x, 14); }

// The message schedule (section 6.4.2 step 1) runs two words at a time in
// vector registers, beside the rounds on the integer unit: the rounds leave
// little integer throughput to spare. W[t] + K[t] reaches the rounds through
// a 16-word ring written by whole aligned pairs, which every round's 8-byte
// load can take from the store queue.
using Pair [[gnu::vector_size(16)]] = std::uint64_t;

inline Pair rotr(Pair x, int n) { return (x >> n) | (x << (64 - n)); }
inline Pair smallSigma0(Pair x) { return rotr(x, 1) ^ rotr(x, 8) ^ (x >> 7); }
inline Pair smallSigma1(Pair x) { return rotr(x, 19) ^ rotr(x, 61) ^ (x >> 6); }

// x[j] held W[t-16..t-15] and becomes W[t..t+1], with x[] = W[t-16..t-1]:
// W[t] = sigma1(W[t-2]) + W[t-7] + sigma0(W[t-15]) + W[t-16]. Then the pair
// plus its round constants goes to wk[2j..2j+1], free since rounds 2j, 2j+1
// of this group are done.
#define QM_SHA512_SCHEDULE(j, t)                                                                                \
  do {                                                                                                          \
    x[j] += smallSigma1(x[((j) + 7) & 7]) + __builtin_shufflevector(x[((j) + 4) & 7], x[((j) + 5) & 7], 1, 2) + \
            smallSigma0(__builtin_shufflevector(x[j], x[((j) + 1) & 7], 1, 2));                                 \
    const Pair sum = x[j] + Pair{roundConstants[(t) + 2 * (j)], roundConstants[(t) + 2 * (j) + 1]};             \
    __builtin_memcpy(wk + 2 * (j), &sum, sizeof sum);                                                           \
  } while (false)

// One round of section 6.4.2 step 3. The working variables are renamed from
// round to round instead of moved.
// Ch(e, f, g) = ((f ^ g) & e) ^ g; Maj(a, b, c) = ((a ^ b) & (b ^ c)) ^ b,
// where b ^ c is the previous round's a ^ b.
#define QM_SHA512_ROUND(a, b, c, d, e, f, g, h, i)                           \
  do {                                                                       \
    const std::uint64_t t1 = h + bigSigma1(e) + (((f ^ g) & e) ^ g) + wk[i]; \
    const std::uint64_t ab = a ^ b;                                          \
    d += t1;                                                                 \
    h = t1 + bigSigma0(a) + ((ab & bc) ^ b);                                 \
    bc = ab;                                                                 \
  } while (false)

// Rounds t..t+15; with `schedule`, the words of rounds t+16..t+31 meanwhile.
#define QM_SHA512_SIXTEEN_ROUNDS(schedule, t)    \
  QM_SHA512_ROUND(a, b, c, d, e, f, g, h, 0);    \
  QM_SHA512_ROUND(h, a, b, c, d, e, f, g, 1);    \
  if (schedule) QM_SHA512_SCHEDULE(0, (t) + 16); \
  QM_SHA512_ROUND(g, h, a, b, c, d, e, f, 2);    \
  QM_SHA512_ROUND(f, g, h, a, b, c, d, e, 3);    \
  if (schedule) QM_SHA512_SCHEDULE(1, (t) + 16); \
  QM_SHA512_ROUND(e, f, g, h, a, b, c, d, 4);    \
  QM_SHA512_ROUND(d, e, f, g, h, a, b, c, 5);    \
  if (schedule) QM_SHA512_SCHEDULE(2, (t) + 16); \
  QM_SHA512_ROUND(c, d, e, f, g, h, a, b, 6);    \
  QM_SHA512_ROUND(b, c, d, e, f, g, h, a, 7);    \
  if (schedule) QM_SHA512_SCHEDULE(3, (t) + 16); \
  QM_SHA512_ROUND(a, b, c, d, e, f, g, h, 8);    \
  QM_SHA512_ROUND(h, a, b, c, d, e, f, g, 9);    \
  if (schedule) QM_SHA512_SCHEDULE(4, (t) + 16); \
  QM_SHA512_ROUND(g, h, a, b, c, d, e, f, 10);   \
  QM_SHA512_ROUND(f, g, h, a, b, c, d, e, 11);   \
  if (schedule) QM_SHA512_SCHEDULE(5, (t) + 16); \
  QM_SHA512_ROUND(e, f, g, h, a, b, c, d, 12);   \
  QM_SHA512_ROUND(d, e, f, g, h, a, b, c, 13);   \
  if (schedule) QM_SHA512_SCHEDULE(6, (t) + 16); \
  QM_SHA512_ROUND(c, d, e, f, g, h, a, b, 14);   \
  QM_SHA512_ROUND(b, c, d, e, f, g, h, a, 15);   \
  if (schedule) QM_SHA512_SCHEDULE(7, (t) + 16)

// Section 6.4.2, over whole 128-byte blocks.
void compress(std::array<std::uint64_t, 8>& state, const std::uint8_t* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 128) {
    Pair x[8];
    alignas(16) std::uint64_t wk[16];
    for (std::size_t j = 0; j < 8; ++j) {
      x[j] = Pair{loadBigEndian64(blocks + 16 * j), loadBigEndian64(blocks + 16 * j + 8)};
      const Pair sum = x[j] + Pair{roundConstants[2 * j], roundConstants[2 * j + 1]};
      __builtin_memcpy(wk + 2 * j, &sum, sizeof sum);
    }
    std::uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
    std::uint64_t bc = b ^ c;
    for (std::size_t t = 0; t < 64; t += 16) {
      QM_SHA512_SIXTEEN_ROUNDS(true, t);
    }
    QM_SHA512_SIXTEEN_ROUNDS(false, 64);
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

#undef QM_SHA512_SIXTEEN_ROUNDS
#undef QM_SHA512_ROUND
#undef QM_SHA512_SCHEDULE

}  // namespace

Sha512::Sha512() : state_(initialState) {}

void Sha512::update(std::span<const std::uint8_t> data) {
  totalBytes_ += data.size();
  if (buffered_ > 0) {
    const std::size_t take = std::min(data.size(), buffer_.size() - buffered_);
    std::copy_n(data.begin(), take, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
    buffered_ += take;
    data = data.subspan(take);
    if (buffered_ < buffer_.size()) return;
    compress(state_, buffer_.data(), 1);
    buffered_ = 0;
  }
  const std::size_t whole = data.size() / 128;
  compress(state_, data.data(), whole);
  data = data.subspan(whole * 128);
  std::copy(data.begin(), data.end(), buffer_.begin());
  buffered_ = data.size();
}

Sha512::Digest Sha512::finish() {
  // Section 5.1.2: a 1 bit, zeros, then the length in bits as 128 bits.
  const std::uint64_t bitLength = totalBytes_ * 8;
  std::array<std::uint8_t, 256> tail{};
  std::copy_n(buffer_.begin(), buffered_, tail.begin());
  tail[buffered_] = 0x80;
  const std::size_t blocks = buffered_ + 1 + 16 <= 128 ? 1 : 2;
  storeBigEndian64(tail.data() + blocks * 128 - 8, bitLength);
  storeBigEndian64(tail.data() + blocks * 128 - 16, totalBytes_ >> 61);
  compress(state_, tail.data(), blocks);
  Digest digest;
  for (std::size_t i = 0; i < 8; ++i) storeBigEndian64(digest.data() + 8 * i, state_[i]);
  return digest;
}

Sha512::Digest Sha512::hash(std::span<const std::uint8_t> data) {
  Sha512 hasher;
  hasher.update(data);
  return hasher.finish();
}

}  // namespace qm::crypto
