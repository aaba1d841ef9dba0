#include "crypto/blake2b.hpp"

#include <algorithm>
#include <bit>
#include <utility>

#include "crypto/blake2b_kernel.hpp"
#include "crypto/endian.hpp"

namespace qm::crypto {
namespace blake2b {
namespace {

// Section 3.1, G with R1..R4 = 32, 24, 16, 63.
[[gnu::always_inline]] inline void g(std::uint64_t& a, std::uint64_t& b, std::uint64_t& c, std::uint64_t& d,
                                     std::uint64_t x, std::uint64_t y) {
  a = a + b + x;
  d = std::rotr(d ^ a, 32);
  c = c + d;
  b = std::rotr(b ^ c, 24);
  a = a + b + y;
  d = std::rotr(d ^ a, 16);
  c = c + d;
  b = std::rotr(b ^ c, 63);
}

// One round of section 3.2, its message schedule known at compile time so
// that every message word is a plain register or memory operand.
template <std::size_t r>
[[gnu::always_inline]] inline void round(std::uint64_t (&v)[16], const std::uint64_t (&m)[16]) {
  constexpr const auto& s = sigma[r];
  g(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
  g(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
  g(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
  g(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
  g(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
  g(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
  g(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
  g(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
}

template <std::size_t... r>
[[gnu::always_inline]] inline void rounds(std::uint64_t (&v)[16], const std::uint64_t (&m)[16],
                                          std::index_sequence<r...>) {
  (round<r>(v, m), ...);
}

}  // namespace

// Section 3.2, F, over a run of blocks.
void compressPortable(State& state, const std::uint8_t* blocks, std::size_t count, std::uint64_t bytesPerBlock,
                      bool last) {
  for (std::size_t block = 0; block < count; ++block, blocks += 128) {
    blake2b::count(state, bytesPerBlock);
    std::uint64_t m[16];
    for (std::size_t i = 0; i < 16; ++i) m[i] = loadLittleEndian64(blocks + 8 * i);
    std::uint64_t v[16];
    for (std::size_t i = 0; i < 8; ++i) {
      v[i] = state.h[i];
      v[i + 8] = iv[i];
    }
    v[12] ^= state.t0;
    v[13] ^= state.t1;
    if (last && block + 1 == count) v[14] = ~v[14];
    rounds(v, m, std::make_index_sequence<12>());
    for (std::size_t i = 0; i < 8; ++i) state.h[i] ^= v[i] ^ v[i + 8];
  }
}

}  // namespace blake2b

namespace {

blake2b::Compress kernelFunction(Blake2bKernel kernel) {
  switch (kernel) {
    case Blake2bKernel::Portable: return blake2b::compressPortable;
    case Blake2bKernel::Avx2:
#if defined(__x86_64__)
      return blake2b::compressAvx2;
#else
      break;
#endif
  }
  return blake2b::compressPortable;
}

Blake2bKernel fastestKernel() {
  static const Blake2bKernel fastest = isSupported(Blake2bKernel::Avx2) ? Blake2bKernel::Avx2 : Blake2bKernel::Portable;
  return fastest;
}

}  // namespace

bool isSupported(Blake2bKernel kernel) {
  switch (kernel) {
    case Blake2bKernel::Portable: return true;
    case Blake2bKernel::Avx2:
#if defined(__x86_64__)
      // The compiler's check also asks the system (XGETBV) whether it saves
      // the 256-bit registers, not only the processor whether it has them.
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
      return false;
#endif
  }
  return false;
}

// Parameter block of an unkeyed 64-byte digest: digest length 64, key length
// 0, fanout 1, depth 1 (section 2.5).
Blake2b512::Blake2b512(Blake2bKernel kernel) : state_{blake2b::iv}, compress_(kernelFunction(kernel)) {
  state_.h[0] ^= 0x01010040;
}

Blake2b512::Blake2b512() : Blake2b512(fastestKernel()) {}

std::optional<Blake2b512> Blake2b512::withKernel(Blake2bKernel kernel) {
  if (!isSupported(kernel)) return std::nullopt;
  return Blake2b512(kernel);
}

void Blake2b512::update(std::span<const std::uint8_t> data) {
  // The last block must be compressed with the final flag, so a full buffer
  // is only compressed once more data arrives, and whole blocks go straight
  // from the input only while at least one byte stays behind them.
  if (data.empty()) return;
  if (buffered_ > 0) {
    const std::size_t take = std::min(data.size(), buffer_.size() - buffered_);
    std::copy_n(data.begin(), take, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
    buffered_ += take;
    data = data.subspan(take);
    if (data.empty()) return;
    compress_(state_, buffer_.data(), 1, buffer_.size(), false);
    buffered_ = 0;
  }
  const std::size_t wholeBlocks = (data.size() - 1) / buffer_.size();
  compress_(state_, data.data(), wholeBlocks, buffer_.size(), false);
  data = data.subspan(wholeBlocks * buffer_.size());
  std::copy(data.begin(), data.end(), buffer_.begin());
  buffered_ = data.size();
}

Blake2b512::Digest Blake2b512::finish() {
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end(), std::uint8_t{0});
  compress_(state_, buffer_.data(), 1, buffered_, true);
  Digest digest;
  for (std::size_t i = 0; i < 8; ++i) storeLittleEndian64(digest.data() + 8 * i, state_.h[i]);
  return digest;
}

Blake2b512::Digest Blake2b512::hash(std::span<const std::uint8_t> data) {
  Blake2b512 hasher;
  hasher.update(data);
  return hasher.finish();
}

}  // namespace qm::crypto
