// BLAKE2b's compression function (RFC 7693 section 3.2) on 256-bit vectors.
// The state's four rows v0..v3, v4..v7, v8..v11 and v12..v15 are one
// register each, so each half of a round runs its four G functions at once:
// first on the columns, then, with rows 0, 2 and 3 turned, on the
// diagonals. Only this file is compiled for AVX2; the hasher calls it only
// where the processor runs AVX2.
#include "crypto/blake2b_kernel.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>
#include <utility>

namespace qm::crypto::blake2b {
namespace {

#define QM_AVX2_INLINE [[gnu::target("avx2"), gnu::always_inline]] inline

QM_AVX2_INLINE __m256i rotr32(__m256i x) { return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)); }

// Rotations by whole bytes are byte shuffles within each 64-bit word.
QM_AVX2_INLINE __m256i rotr24(__m256i x) {
  const __m256i order = _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10,  //
                                         3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10);
  return _mm256_shuffle_epi8(x, order);
}

QM_AVX2_INLINE __m256i rotr16(__m256i x) {
  const __m256i order = _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9,  //
                                         2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9);
  return _mm256_shuffle_epi8(x, order);
}

// Rotation right by 63 is rotation left by 1: x + x shifts left.
QM_AVX2_INLINE __m256i rotr63(__m256i x) { return _mm256_or_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x)); }

QM_AVX2_INLINE std::uint64_t word(const std::uint8_t* block, std::size_t index) {
  std::uint64_t value;  // x86 is little-endian, as the message words are
  std::memcpy(&value, block + 8 * index, sizeof value);
  return value;
}

// The message words that four G functions take as x (or y), one per column.
template <std::size_t i0, std::size_t i1, std::size_t i2, std::size_t i3>
QM_AVX2_INLINE __m256i words(const std::uint8_t* block) {
  return _mm256_set_epi64x(static_cast<long long>(word(block, i3)), static_cast<long long>(word(block, i2)),
                           static_cast<long long>(word(block, i1)), static_cast<long long>(word(block, i0)));
}

// Section 3.1, four at a time.
QM_AVX2_INLINE void g(__m256i& a, __m256i& b, __m256i& c, __m256i& d, __m256i x, __m256i y) {
  a = _mm256_add_epi64(_mm256_add_epi64(a, x), b);
  d = rotr32(_mm256_xor_si256(d, a));
  c = _mm256_add_epi64(c, d);
  b = rotr24(_mm256_xor_si256(b, c));
  a = _mm256_add_epi64(_mm256_add_epi64(a, y), b);
  d = rotr16(_mm256_xor_si256(d, a));
  c = _mm256_add_epi64(c, d);
  b = rotr63(_mm256_xor_si256(b, c));
}

template <std::size_t r>
QM_AVX2_INLINE void round(__m256i& a, __m256i& b, __m256i& c, __m256i& d, const std::uint8_t* block) {
  constexpr const auto& s = sigma[r];
  // Columns: G(v0, v4, v8, v12) ... G(v3, v7, v11, v15).
  g(a, b, c, d, words<s[0], s[2], s[4], s[6]>(block), words<s[1], s[3], s[5], s[7]>(block));
  // Diagonals G(v0, v5, v10, v15) ... G(v3, v4, v9, v14): lane i of the rows
  // now holds v((i+3)%4), v(4 + i), v(8 + (i+1)%4), v(12 + (i+2)%4). Row b
  // stays put because G ends on it: the next G needs it first, and the other
  // rows' moves run while G's last steps do.
  a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(2, 1, 0, 3));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(0, 3, 2, 1));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));
  g(a, b, c, d, words<s[14], s[8], s[10], s[12]>(block), words<s[15], s[9], s[11], s[13]>(block));
  a = _mm256_permute4x64_epi64(a, _MM_SHUFFLE(0, 3, 2, 1));
  c = _mm256_permute4x64_epi64(c, _MM_SHUFFLE(2, 1, 0, 3));
  d = _mm256_permute4x64_epi64(d, _MM_SHUFFLE(1, 0, 3, 2));
}

template <std::size_t... r>
QM_AVX2_INLINE void rounds(__m256i& a, __m256i& b, __m256i& c, __m256i& d, const std::uint8_t* block,
                           std::index_sequence<r...>) {
  (round<r>(a, b, c, d, block), ...);
}

#undef QM_AVX2_INLINE

// Takes and returns plain memory only: no vector crosses a call, so no
// caller needs 32-byte stack alignment (which 64-bit Windows does not give).
[[gnu::target("avx2")]] void compressBlocks(State& state, const std::uint8_t* blocks, std::size_t count,
                                            std::uint64_t bytesPerBlock, bool last) {
  __m256i h0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state.h.data()));
  __m256i h1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state.h.data() + 4));
  const __m256i iv0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(iv.data()));
  const __m256i iv1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(iv.data() + 4));
  for (std::size_t block = 0; block < count; ++block, blocks += 128) {
    blake2b::count(state, bytesPerBlock);
    const long long finalFlag = last && block + 1 == count ? -1 : 0;
    __m256i a = h0;
    __m256i b = h1;
    __m256i c = iv0;
    __m256i d = _mm256_xor_si256(
        iv1, _mm256_set_epi64x(0, finalFlag, static_cast<long long>(state.t1), static_cast<long long>(state.t0)));
    rounds(a, b, c, d, blocks, std::make_index_sequence<12>());
    h0 = _mm256_xor_si256(h0, _mm256_xor_si256(a, c));
    h1 = _mm256_xor_si256(h1, _mm256_xor_si256(b, d));
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(state.h.data()), h0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(state.h.data() + 4), h1);
}

}  // namespace

void compressAvx2(State& state, const std::uint8_t* blocks, std::size_t count, std::uint64_t bytesPerBlock, bool last) {
  if (count > 0) compressBlocks(state, blocks, count, bytesPerBlock, last);
}

}  // namespace qm::crypto::blake2b

#endif
