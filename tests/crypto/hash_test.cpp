#include <gtest/gtest.h>

#include <string>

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

TEST(Blake2b512, MatchesTheRfc7693VectorAndBlockBoundaries) {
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
  };
  for (const auto& c : cases) EXPECT_EQ(toHex(Blake2b512::hash(bytesOf(c.message))), c.digest) << c.message.size();
}

// Feeding the data in pieces of every awkward size gives the one-shot digest.
template <typename Hasher>
void expectChunkingDoesNotMatter() {
  std::vector<std::uint8_t> data(1500);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 37 + 11);
  for (const std::size_t total : {0UZ, 1UZ, 127UZ, 128UZ, 129UZ, 255UZ, 256UZ, 257UZ, 1500UZ}) {
    const std::span<const std::uint8_t> message(data.data(), total);
    const auto expected = Hasher::hash(message);
    for (const std::size_t chunk : {1UZ, 3UZ, 64UZ, 127UZ, 128UZ, 129UZ, 300UZ}) {
      Hasher hasher;
      for (std::size_t offset = 0; offset < total; offset += chunk) {
        hasher.update(message.subspan(offset, std::min(chunk, total - offset)));
      }
      hasher.update({});
      EXPECT_EQ(hasher.finish(), expected) << "length " << total << ", chunks of " << chunk;
    }
  }
}

TEST(Sha512, GivesTheSameDigestWhateverTheChunking) { expectChunkingDoesNotMatter<Sha512>(); }
TEST(Blake2b512, GivesTheSameDigestWhateverTheChunking) { expectChunkingDoesNotMatter<Blake2b512>(); }

}  // namespace
}  // namespace qm::crypto
