// The compression function of BLAKE2b (RFC 7693 section 3.2), in more than
// one implementation: what the kernels share, and their entry points.
// Internal to crypto/: callers use Blake2b512.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace qm::crypto::blake2b {

struct State {
  std::array<std::uint64_t, 8> h;
  std::uint64_t t0 = 0;  // t0 and t1 of section 2.3: a 128-bit byte count
  std::uint64_t t1 = 0;
};

// Section 2.6: the SHA-512 initial values.
inline constexpr std::array<std::uint64_t, 8> iv{0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                                 0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                                 0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// Section 2.7; rounds 10 and 11 reuse rows 0 and 1.
inline constexpr std::uint8_t sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

// Adds `bytes` to the 128-bit counter.
inline void count(State& state, std::uint64_t bytes) {
  state.t0 += bytes;
  if (state.t0 < bytes) ++state.t1;
}

// A kernel compresses `count` consecutive 128-byte blocks. Each counts
// `bytesPerBlock` bytes of input (128, or fewer for a padded last block);
// when `last` is set, the final block of the run is the message's last and
// gets the final-block flag.
using Compress = void (*)(State& state, const std::uint8_t* blocks, std::size_t count, std::uint64_t bytesPerBlock,
                          bool last);

void compressPortable(State& state, const std::uint8_t* blocks, std::size_t count, std::uint64_t bytesPerBlock,
                      bool last);

#if defined(__x86_64__)
// Only where the processor has AVX2 and the system saves its registers.
void compressAvx2(State& state, const std::uint8_t* blocks, std::size_t count, std::uint64_t bytesPerBlock, bool last);
#endif

}  // namespace qm::crypto::blake2b
