#include "crypto/blake2b.hpp"

#include <algorithm>
#include <bit>

#include "crypto/endian.hpp"

namespace qm::crypto {
namespace {

// RFC 7693 section 2.6: the SHA-512 initial values.
constexpr std::array<std::uint64_t, 8> iv{0x6a09e667f3bcc908, 0xbb67ae8584caa73b, 0x3c6ef372fe94f82b,
                                          0xa54ff53a5f1d36f1, 0x510e527fade682d1, 0x9b05688c2b3e6c1f,
                                          0x1f83d9abfb41bd6b, 0x5be0cd19137e2179};

// Section 2.7; rounds 10 and 11 reuse rows 0 and 1.
constexpr std::uint8_t sigma[12][16] = {
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3},
    {11, 8, 12, 0, 5, 2, 15, 13, 10, 14, 3, 6, 7, 1, 9, 4}, {7, 9, 3, 1, 13, 12, 11, 14, 2, 6, 5, 10, 4, 0, 15, 8},
    {9, 0, 5, 7, 2, 4, 10, 15, 14, 1, 11, 12, 6, 8, 3, 13}, {2, 12, 6, 10, 0, 11, 8, 3, 4, 13, 7, 5, 15, 14, 1, 9},
    {12, 5, 1, 15, 14, 13, 4, 10, 0, 7, 6, 3, 9, 2, 8, 11}, {13, 11, 7, 14, 12, 1, 3, 9, 5, 0, 15, 4, 8, 6, 2, 10},
    {6, 15, 14, 9, 11, 3, 0, 8, 12, 2, 13, 7, 1, 4, 10, 5}, {10, 2, 8, 4, 7, 6, 1, 5, 15, 11, 9, 14, 3, 12, 13, 0},
    {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {14, 10, 4, 8, 9, 15, 13, 6, 1, 12, 0, 2, 11, 7, 5, 3}};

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

// Section 3.2, F.
void compress(std::array<std::uint64_t, 8>& h, const std::uint8_t* block, std::uint64_t t0, std::uint64_t t1,
              bool last) {
  std::uint64_t m[16];
  for (std::size_t i = 0; i < 16; ++i) m[i] = loadLittleEndian64(block + 8 * i);
  std::uint64_t v0 = h[0], v1 = h[1], v2 = h[2], v3 = h[3], v4 = h[4], v5 = h[5], v6 = h[6], v7 = h[7];
  std::uint64_t v8 = iv[0], v9 = iv[1], v10 = iv[2], v11 = iv[3];
  std::uint64_t v12 = iv[4] ^ t0, v13 = iv[5] ^ t1, v14 = last ? ~iv[6] : iv[6], v15 = iv[7];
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

#undef QM_BLAKE2B_G

}  // namespace

// Parameter block of an unkeyed 64-byte digest: digest length 64, key length
// 0, fanout 1, depth 1 (section 2.5).
Blake2b512::Blake2b512() : state_(iv) { state_[0] ^= 0x01010040; }

void Blake2b512::compressBlock(const std::uint8_t* block, std::size_t bytes, bool last) {
  counterLow_ += bytes;
  if (counterLow_ < bytes) ++counterHigh_;
  compress(state_, block, counterLow_, counterHigh_, last);
}

void Blake2b512::update(std::span<const std::uint8_t> data) {
  // The last block must be compressed with the final flag, so a full buffer
  // is only compressed once more data arrives.
  while (!data.empty()) {
    if (buffered_ == buffer_.size()) {
      compressBlock(buffer_.data(), buffer_.size(), false);
      buffered_ = 0;
    }
    if (buffered_ == 0) {
      // Whole blocks straight from the input, keeping at least one byte back.
      while (data.size() > buffer_.size()) {
        compressBlock(data.data(), buffer_.size(), false);
        data = data.subspan(buffer_.size());
      }
    }
    const std::size_t take = std::min(data.size(), buffer_.size() - buffered_);
    std::copy_n(data.begin(), take, buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_));
    buffered_ += take;
    data = data.subspan(take);
  }
}

Blake2b512::Digest Blake2b512::finish() {
  std::fill(buffer_.begin() + static_cast<std::ptrdiff_t>(buffered_), buffer_.end(), std::uint8_t{0});
  compressBlock(buffer_.data(), buffered_, true);
  Digest digest;
  for (std::size_t i = 0; i < 8; ++i) storeLittleEndian64(digest.data() + 8 * i, state_[i]);
  return digest;
}

Blake2b512::Digest Blake2b512::hash(std::span<const std::uint8_t> data) {
  Blake2b512 hasher;
  hasher.update(data);
  return hasher.finish();
}

}  // namespace qm::crypto
