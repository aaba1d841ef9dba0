#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "crypto/ed25519.hpp"
#include "crypto/scalar25519.hpp"
#include "crypto/sha512.hpp"
#include "tests/crypto/hex.hpp"
#include "tests/crypto/rfc8032_test1024.hpp"

namespace qm::crypto {
namespace {

using testing::fromHex;
using testing::toHex;

struct Vector {
  std::string name;
  std::string publicKey;
  std::string message;
  std::string signature;
};

std::vector<Vector> rfc8032Vectors() {
  return {
      {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
      {"TEST 1024", rfc8032::test1024PublicKey, rfc8032::test1024Message, rfc8032::test1024Signature},
      {"TEST SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
       "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b58909351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
  };
}

bool verify(const std::vector<std::uint8_t>& signature, const std::vector<std::uint8_t>& message,
            const std::vector<std::uint8_t>& publicKey) {
  return verifyEd25519(std::span<const std::uint8_t, 64>(signature.data(), 64), message,
                       std::span<const std::uint8_t, 32>(publicKey.data(), 32));
}

TEST(Ed25519, VerifiesTheRfc8032Vectors) {
  for (const auto& v : rfc8032Vectors()) {
    EXPECT_TRUE(verify(fromHex(v.signature), fromHex(v.message), fromHex(v.publicKey))) << v.name;
  }
}

TEST(Ed25519, RefusesEverySingleBitChangeOfTheRfc8032Vectors) {
  for (const auto& v : rfc8032Vectors()) {
    const auto signature = fromHex(v.signature);
    const auto message = fromHex(v.message);
    const auto publicKey = fromHex(v.publicKey);
    for (std::size_t bit = 0; bit < 512; ++bit) {
      auto changed = signature;
      changed[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
      EXPECT_FALSE(verify(changed, message, publicKey)) << v.name << ", signature bit " << bit;
    }
    for (std::size_t bit = 0; bit < 256; ++bit) {
      auto changed = publicKey;
      changed[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
      EXPECT_FALSE(verify(signature, message, changed)) << v.name << ", key bit " << bit;
    }
    for (std::size_t bit = 0; bit < message.size() * 8; bit += 61) {
      auto changed = message;
      changed[bit / 8] ^= static_cast<std::uint8_t>(1 << (bit % 8));
      EXPECT_FALSE(verify(signature, changed, publicKey)) << v.name << ", message bit " << bit;
    }
  }
}

// The message of TEST 1024 in pieces of every size up to past two SHA-512
// blocks, and cut once at every offset: each split verifies like the whole,
// and a changed last byte fails the same way.
TEST(Ed25519, VerifiesAMessageFedInPieces) {
  const auto v = rfc8032Vectors()[3];
  const auto signature = fromHex(v.signature);
  const auto message = fromHex(v.message);
  const auto publicKey = fromHex(v.publicKey);
  auto changed = message;
  ASSERT_FALSE(changed.empty());
  changed[changed.size() - 1] ^= 1;
  const auto inPieces = [&](const std::vector<std::uint8_t>& text, auto&& cuts) {
    Ed25519Verifier verifier(std::span<const std::uint8_t, 64>(signature.data(), 64),
                             std::span<const std::uint8_t, 32>(publicKey.data(), 32));
    std::size_t start = 0;
    for (const std::size_t end : cuts(text.size())) {
      verifier.update(std::span(text).subspan(start, end - start));
      start = end;
    }
    verifier.update(std::span(text).subspan(start));
    return verifier.finish();
  };
  for (std::size_t piece = 1; piece <= 300; ++piece) {
    const auto everyPiece = [piece](std::size_t size) {
      std::vector<std::size_t> cuts;
      for (std::size_t end = piece; end < size; end += piece) cuts.push_back(end);
      return cuts;
    };
    EXPECT_TRUE(inPieces(message, everyPiece)) << "pieces of " << piece;
    EXPECT_FALSE(inPieces(changed, everyPiece)) << "pieces of " << piece;
  }
  for (std::size_t cut = 0; cut <= message.size(); ++cut) {
    const auto once = [cut](std::size_t) { return std::vector<std::size_t>{cut}; };
    EXPECT_TRUE(inPieces(message, once)) << "cut at " << cut;
  }
}

// S + L and S + 2L act on the base point exactly like S; only the range check refuses them.
TEST(Ed25519, RefusesAScalarAtOrAboveTheGroupOrder) {
  const auto v = rfc8032Vectors()[0];
  const auto signature = fromHex(v.signature);
  const auto order = fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  auto plus = [&](std::vector<std::uint8_t> s, int times) {
    for (int t = 0; t < times; ++t) {
      unsigned carry = 0;
      for (std::size_t i = 0; i < 32; ++i) {
        const unsigned sum = s[32 + i] + order[i] + carry;
        s[32 + i] = static_cast<std::uint8_t>(sum);
        carry = sum >> 8;
      }
    }
    return s;
  };
  EXPECT_FALSE(verify(plus(signature, 1), fromHex(v.message), fromHex(v.publicKey)));
  EXPECT_FALSE(verify(plus(signature, 2), fromHex(v.message), fromHex(v.publicKey)));
  auto exactlyL = signature;
  std::copy(order.begin(), order.end(), exactlyL.begin() + 32);
  EXPECT_FALSE(verify(exactlyL, fromHex(v.message), fromHex(v.publicKey)));
}

// With A the neutral element, S*B - k*A = S*B for every message, so the
// signature (encoding of B, S = 1) would verify anything under any key that
// decodes to the neutral element.
TEST(Ed25519, NeverVerifiesWithTheNeutralElementAsKey) {
  const auto baseEncoding = fromHex("5866666666666666666666666666666666666666666666666666666666666666");
  auto signature = baseEncoding;
  signature.resize(64, 0);
  signature[32] = 1;
  const std::string keys[] = {
      "0100000000000000000000000000000000000000000000000000000000000000",  // y = 1
      "0100000000000000000000000000000000000000000000000000000000000080",  // y = 1, sign bit set
      "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",  // y = p + 1, not canonical
  };
  for (const auto& key : keys) EXPECT_FALSE(verify(signature, fromHex("00"), fromHex(key))) << key;
}

// The point (0, -1) has order 2: with an even k, S*B - k*A = S*B. Its canonical
// encoding is a valid key (only the neutral element is refused), but the same
// y with the sign bit set names x = "-0", which does not decode.
TEST(Ed25519, DecodesKeysStrictlyButAcceptsSmallOrderOnes) {
  const auto baseEncoding = fromHex("5866666666666666666666666666666666666666666666666666666666666666");
  const auto orderTwo = fromHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  const auto negativeZero = fromHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff");
  auto signature = baseEncoding;
  signature.resize(64, 0);
  signature[32] = 1;

  // k = H(R || A || M) mod L decides whether k*A vanishes.
  auto messageWithParity = [&](int parity) {
    std::vector<std::uint8_t> message{0};
    for (;; ++message[0]) {
      Sha512 hasher;
      hasher.update(baseEncoding);
      hasher.update(orderTwo);
      hasher.update(message);
      if ((scalar::reduce(hasher.finish())[0] & 1) == parity) return message;
    }
  };
  const auto evenK = messageWithParity(0);
  EXPECT_TRUE(verify(signature, evenK, orderTwo));
  EXPECT_FALSE(verify(signature, evenK, negativeZero));
  // Cofactorless: with an odd k the order-2 part stays in S*B - k*A.
  EXPECT_FALSE(verify(signature, messageWithParity(1), orderTwo));

  const auto message = evenK;
  // y = 2 has no x on the curve; y = p is not canonical.
  EXPECT_FALSE(verify(signature, message, fromHex("0200000000000000000000000000000000000000000000000000000000000000")));
  EXPECT_FALSE(verify(signature, message, fromHex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")));
}

TEST(Scalar, ReducesWideValuesModuloTheGroupOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {std::string(128, '0'), std::string(64, '0')},
      // L itself, L - 1, and 2^512 - 1 (values from Python's big integers).
      {"edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010" + std::string(64, '0'), std::string(64, '0')},
      {"ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010" + std::string(64, '0'),
       "ecd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010"},
      {std::string(128, 'f'), "000f9c44e31106a447938568a71b0ed065bef517d273ecce3d9a307c1b419903"},
  };
  for (const auto& [wide, reduced] : cases) {
    const auto bytes = fromHex(wide);
    EXPECT_EQ(toHex(scalar::reduce(std::span<const std::uint8_t, 64>(bytes.data(), 64))), reduced) << wide;
  }
}

}  // namespace
}  // namespace qm::crypto
