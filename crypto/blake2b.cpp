#include "crypto/blake2b.hpp"

#include <algorithm>
#include <bit>

#include "crypto/blake2b_kernel.hpp"
#include "crypto/endian.hpp"

namespace qm::crypto {
namespace blake2b {

// Section 3.1, G with R1..R4 = 32, 24, 16, 63.
#define QM_BLAKE2B_G(a, b, c, d, x, y) \
  a = a + b + (x);                     \
  d = std::rotr(d ^ a, 32);            \
  c = c + d;                           \
  b = std::rotr(b ^ c, 24);            \
  a = a + b + (y);                     \
  d = std::rotr(d ^ a, 16);            \
  c = c + d;                           \
  b = std::rotr(b ^ c, 63)

// Section 3.2, F, over a run of blocks.
void compressPortable(State& state, const std::uint8_t* blocks, std::size_t count, std::uint64_t bytesPerBlock,
                      bool last) {
  for (std::size_t block = 0; block < count; ++block, blocks += 128) {
    blake2b::count(state, bytesPerBlock);
    std::uint64_t m[16];
    for (std::size_t i = 0; i < 16; ++i) m[i] = loadLittleEndian64(blocks + 8 * i);
    auto& h = state.h;
    std::uint64_t v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3], v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
    std::uint64_t v8 = iv[0], v9 = iv[1], v10 = iv[2], v11 = iv[3];
    std::uint64_t v12 = iv[4] ^ state.t0, v13 = iv[5] ^ state.t1, v14 = iv[6], v15 = iv[7];
    if (last && block + 1 == count) v14 = ~v14;
    for (const auto& s : sigma) {
      QM_BLAKE2B_G(v0, v4, v8, v12, m[s[0]], m[s[1]]);
      QM_BLAKE2B_G(v1, v5, v9, v13, m[s[2]], m[s[3]]);
      QM_BLAKE2B_G(v2, v6, v10, v14, m[s[4]], m[s[5]]);
      QM_BLAKE2B_G(v3, v7, v11, v15, m[s[6]], m[s[7]]);
      QM_BLAKE2B_G(v0, v5, v10, v15, m[s[8]], m[s[9]]);
      QM_BLAKE2B_G(v1, v6, v11, v12, m[s[10]], m[s[11]]);
      QM_BLAKE2B_G(v2, v7, v8, v13, m[s[12]], m[s[13]]);
      QM_BLAKE2B_G(v3, v4, v9, v14, m[s[14]], m[s[15]]);
    }
    h[0] ^= v0 ^ v8;
    h[1] ^= v1 ^ v9;
    h[2] ^= v2 ^ v10;
    h[3] ^= v3 ^ v11;
    h[4] ^= v4 ^ v12;
    h[5] ^= v5 ^ v13;
    h[6] ^= v6 ^ v14;
    h[7] ^= v7 ^ v15;
  }
}

#undef QM_BLAKE2B_G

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
