#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "crypto/blake2b.hpp"
#include "crypto/sha512.hpp"
#include "tests/crypto/hex.hpp"

namespace qm::crypto {
namespace {

using testing::bytesOf;
using testing::toHex;

struct HashCase {
  std::string message;
  std::string_view digest;
};

TEST(Sha512, MatchesTheFips180Examples) {
  const HashCase cases[] = {
      {"abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"},
      {"",
       "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e"},
      // 896 bits: the padding needs a second block.
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd26545e96e55b874be909"},
      {std::string(1000000, 'a'),
       "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e4eadb217ad8cc09b"},
  };
  for (const auto& c : cases) EXPECT_EQ(toHex(Sha512::hash(bytesOf(c.message))), c.digest) << c.message.size();
}

// Every kernel the processor runs, each on its own; the others are skipped.
class Blake2bKernels : public ::testing::TestWithParam<Blake2bKernel> {
 protected:
  void SetUp() override {
    if (!isSupported(GetParam())) GTEST_SKIP() << "this processor does not run the kernel";
  }
  static Blake2b512 hasher() { return *Blake2b512::withKernel(GetParam()); }
  static Blake2b512::Digest hash(std::span<const std::uint8_t> data) {
    auto h = hasher();
    h.update(data);
    return h.finish();
  }
};

TEST_P(Blake2bKernels, MatchTheRfc7693VectorAndBlockBoundaries) {
  std::string block;
  for (int i = 0; i < 128; ++i) block.push_back(static_cast<char>(i));
  const HashCase cases[] = {
      // RFC 7693 Appendix A.
      {"abc",
       "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923"},
      {"",
       "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce"},
      // Exactly one block: it is the last block, so no empty block follows it.
      {block,
       "2319e3789c47e2daa5fe807f61bec2a1a6537fa03f19ff32e87eecbfd64b7e0e8ccff439ac333b040f19b0c4ddd11a61e24ac1fe0f10a039806c5dcc0da3d115"},
      // Two blocks and a byte: whole blocks go through the kernel as one run.
      {block + block + "a",
       "c5cb417513c46aa2290613db011e23ef14be1ac4f17c806a9d3d566329ca65dfa48d3586e69af05c26417b1dc04590849ec9117e4062b41eb9666bb9bdf47689"},
  };
  for (const auto& c : cases) EXPECT_EQ(toHex(hash(bytesOf(c.message))), c.digest) << c.message.size();
}

// Whichever kernel the processor gives callers by default.
TEST(Blake2b512, MatchesTheRfc7693Vector) {
  EXPECT_EQ(
      toHex(Blake2b512::hash(bytesOf("abc"))),
      "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d17d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

// Feeding the data in pieces of every awkward size gives the one-shot digest.
template <typename Hasher, typename MakeHasher>
void expectChunkingDoesNotMatter(MakeHasher make) {
  std::vector<std::uint8_t> data(1500);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (const std::size_t total : {0UZ, 1UZ, 127UZ, 128UZ, 129UZ, 255UZ, 256UZ, 257UZ, 1500UZ}) {
    const std::span<const std::uint8_t> message(data.data(), total);
    Hasher whole = make();
    whole.update(message);
    const auto expected = whole.finish();
    for (const std::size_t chunk : {1UZ, 3UZ, 64UZ, 127UZ, 128UZ, 129UZ, 300UZ}) {
      Hasher hasher = make();
      for (std::size_t offset = 0; offset < total; offset += chunk) {
        hasher.update(message.subspan(offset, std::min(chunk, total - offset)));
      }
      hasher.update({});
      EXPECT_EQ(hasher.finish(), expected) << "length " << total << ", chunks of " << chunk;
    }
  }
}

TEST(Sha512, GivesTheSameDigestWhateverTheChunking) {
  expectChunkingDoesNotMatter<Sha512>([] { return Sha512(); });
}
TEST_P(Blake2bKernels, GiveTheSameDigestWhateverTheChunking) { expectChunkingDoesNotMatter<Blake2b512>(hasher); }

// The high word of the byte counter is never reached by real input, so no
// message's digest shows where it goes; the state after two blocks that carry
// into it does. The expected state comes from blake2b_counter_vector.py, a
// plain transcription of RFC 7693 checked against Python's hashlib.
TEST_P(Blake2bKernels, MatchTheReferencePastTheLowCounterWord) {
  std::array<std::uint8_t, 256> blocks{};
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<std::uint8_t>(i * 7 + 1);
  const auto kernel = [] {
    switch (GetParam()) {
      case Blake2bKernel::Portable: return blake2b::compressPortable;
#if defined(__x86_64__)
      case Blake2bKernel::Avx2: return blake2b::compressAvx2;
#endif
      default: return blake2b::Compress{nullptr};
    }
  }();
  ASSERT_NE(kernel, nullptr);
  blake2b::State state{blake2b::iv};
  state.t0 = ~std::uint64_t{0} - 100;  // the first block carries into t1
  state.t1 = 0x0123456789abcdef;
  kernel(state, blocks.data(), 2, 128, true);
  EXPECT_EQ(state.t1, 0x0123456789abcdf0U);
  EXPECT_EQ(state.t0, 155U);
  const std::array<std::uint64_t, 8> expected{0xde15419eff8ad30b, 0xcf420d1c94a9d957, 0xd7941aaf6b737486,
                                              0xd90a0e49d72f01b7, 0xbbfc013714a35344, 0xf65aa199dfa4631f,
                                              0x422897f1782ab1c9, 0x22e7e3bca6813b12};
  EXPECT_EQ(state.h, expected);
}

INSTANTIATE_TEST_SUITE_P(, Blake2bKernels, ::testing::Values(Blake2bKernel::Portable, Blake2bKernel::Avx2),
                         [](const auto& param) {
                           return std::string(param.param == Blake2bKernel::Portable ? "Portable" : "Avx2");
                         });

}  // namespace
}  // namespace qm::crypto
