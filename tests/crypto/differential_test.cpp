// Our hashes and our Ed25519 verification against libsodium and OpenSSL.
// Where the two libraries agree we must agree; where they differ, the case is
// one of the listed kinds and our verdict follows our stated rules.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <vector>

#include "crypto/blake2b.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/sha512.hpp"
#include "tests/crypto/hex.hpp"

namespace qm::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::fromHex;
using testing::toHex;

class Differential : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_GE(sodium_init(), 0); }
  std::mt19937_64 random{20261215};

  Bytes randomBytes(std::size_t size) {
    Bytes bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
  }
};

bool ours(const Bytes& signature, const Bytes& message, const Bytes& key) {
  return verifyEd25519(std::span<const std::uint8_t, 64>(signature.data(), 64), message,
                       std::span<const std::uint8_t, 32>(key.data(), 32));
}

bool libsodium(const Bytes& signature, const Bytes& message, const Bytes& key) {
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), key.data()) == 0;
}

bool openssl(const Bytes& signature, const Bytes& message, const Bytes& key) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
  if (pkey == nullptr) return false;
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  const bool verified =
      EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, pkey) == 1 &&
      EVP_DigestVerify(context, signature.data(), signature.size(), message.data(), message.size()) == 1;
  EVP_MD_CTX_free(context);
  EVP_PKEY_free(pkey);
  return verified;
}

TEST_F(Differential, Sha512AgreesWithOpenSsl) {
  for (std::size_t length = 0; length < 3000; length += 1 + length / 8) {
    const auto data = randomBytes(length);
    std::array<std::uint8_t, 64> reference{};
    SHA512(data.data(), data.size(), reference.data());
    EXPECT_EQ(Sha512::hash(data), reference) << length;
  }
}

// Every kernel this processor runs, against libsodium's own choice: every
// length up to several blocks, whole and fed in pieces of odd sizes.
TEST_F(Differential, Blake2bKernelsAgreeWithLibsodium) {
  const auto data = randomBytes(1200);
  int kernelsRun = 0;
  for (const auto kernel : {Blake2bKernel::Portable, Blake2bKernel::Avx2}) {
    if (!isSupported(kernel)) continue;
    ++kernelsRun;
    for (std::size_t length = 0; length <= data.size(); ++length) {
      std::array<std::uint8_t, 64> reference{};
      crypto_generichash(reference.data(), reference.size(), data.data(), length, nullptr, 0);
      const std::span<const std::uint8_t> message(data.data(), length);
      for (const std::size_t chunk : {length, 1UZ, 7UZ, 129UZ, 383UZ}) {
        auto hasher = *Blake2b512::withKernel(kernel);
        for (std::size_t offset = 0; offset < length; offset += chunk) {
          hasher.update(message.subspan(offset, std::min(chunk, length - offset)));
        }
        ASSERT_EQ(hasher.finish(), reference)
            << "kernel " << static_cast<int>(kernel) << ", length " << length << ", pieces of " << chunk;
      }
    }
  }
  EXPECT_GE(kernelsRun, 1);
  for (std::size_t length = 1200; length < 40000; length += 1 + length / 4) {
    const auto longer = randomBytes(length);
    std::array<std::uint8_t, 64> reference{};
    crypto_generichash(reference.data(), reference.size(), longer.data(), longer.size(), nullptr, 0);
    EXPECT_EQ(Blake2b512::hash(longer), reference) << length;
  }
}

// Random keys and messages, signed by libsodium, then single-bit mutations of
// the signature, the key and the message. No library disagreement is
// expected among these, so every verdict must be unanimous.
TEST_F(Differential, Ed25519AgreesOnRandomSignaturesAndMutations) {
  int accepted = 0;
  int refused = 0;
  for (int round = 0; round < 1500; ++round) {
    const auto seed = randomBytes(crypto_sign_SEEDBYTES);
    Bytes key(crypto_sign_PUBLICKEYBYTES);
    Bytes secret(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(key.data(), secret.data(), seed.data());
    const auto message = randomBytes(random() % 200);
    Bytes signature(crypto_sign_BYTES);
    crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secret.data());

    struct Case {
      std::string what;
      Bytes signature, message, key;
    };
    std::vector<Case> cases{{"as signed", signature, message, key}};
    auto flip = [&](Bytes bytes) {
      const auto bit = random() % (bytes.size() * 8);
      bytes[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
      return bytes;
    };
    cases.push_back({"signature bit", flip(signature), message, key});
    cases.push_back({"key bit", signature, message, flip(key)});
    if (!message.empty()) cases.push_back({"message bit", signature, flip(message), key});
    for (const auto& c : cases) {
      const bool sodiumVerdict = libsodium(c.signature, c.message, c.key);
      const bool opensslVerdict = openssl(c.signature, c.message, c.key);
      ASSERT_EQ(sodiumVerdict, opensslVerdict)
          << "unexpected library disagreement: " << c.what << " sig " << toHex(c.signature) << " key " << toHex(c.key);
      ASSERT_EQ(ours(c.signature, c.message, c.key), sodiumVerdict)
          << c.what << " sig " << toHex(c.signature) << " key " << toHex(c.key) << " msg " << toHex(c.message);
      (sodiumVerdict ? accepted : refused) += 1;
    }
  }
  EXPECT_GE(accepted, 1500);
  EXPECT_GE(refused, 3000);
}

// The multiples 0T, 1T, ..., 7T of a point T of order 8 (computed with Python
// integers): the whole small-order subgroup.
const std::array<std::string, 8> smallOrderMultiples{
    "0100000000000000000000000000000000000000000000000000000000000000",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
    "0000000000000000000000000000000000000000000000000000000000000000",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
    "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
    "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    "0000000000000000000000000000000000000000000000000000000000000080",
    "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
};

// k = SHA-512(R || A || M) mod L, from OpenSSL and libsodium.
Bytes challenge(const Bytes& r, const Bytes& key, const Bytes& message) {
  Bytes input = r;
  input.insert(input.end(), key.begin(), key.end());
  input.insert(input.end(), message.begin(), message.end());
  std::array<std::uint8_t, 64> digest{};
  SHA512(input.data(), input.size(), digest.data());
  Bytes k(32);
  crypto_core_ed25519_scalar_reduce(k.data(), digest.data());
  return k;
}

Bytes timesBase(const Bytes& scalar) {
  Bytes point(32);
  EXPECT_EQ(crypto_scalarmult_ed25519_base_noclamp(point.data(), scalar.data()), 0);
  return point;
}

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A crafted case, our verdict by our rules, and why the libraries may differ.
struct Crafted {
  std::string what;
  Bytes signature, message, key;
  bool expected;
  std::string disagreement;  // empty: the libraries must agree with each other and with us
};

TEST_F(Differential, Ed25519EdgeCasesFollowOurRules) {
  std::vector<Crafted> cases;
  Bytes one(32, 0);
  one[0] = 1;
  const Bytes base = timesBase(one);
  const Bytes message = fromHex("0102030405");

  // A key of small order T with a signature valid under the cofactorless
  // equation: R = S*B - j*T, kept when k = j modulo the order of T.
  for (std::size_t t = 1; t < 8; ++t) {
    const Bytes point = fromHex(smallOrderMultiples[t]);
    bool found = false;
    for (std::uint8_t attempt = 0; attempt < 64 && !found; ++attempt) {
      Bytes s(32, 0);
      s[0] = static_cast<std::uint8_t>(attempt + 2);
      const Bytes sB = timesBase(s);
      for (std::size_t j = 0; j < 8 && !found; ++j) {
        // j*T with T = multiples[t]: index j*t mod 8.
        const Bytes jT = fromHex(smallOrderMultiples[(j * t) % 8]);
        Bytes r(32);
        ASSERT_EQ(crypto_core_ed25519_sub(r.data(), sB.data(), jT.data()), 0);
        const Bytes k = challenge(r, point, message);
        if ((k[0] * t) % 8 == (j * t) % 8) {
          cases.push_back({"key of small order " + smallOrderMultiples[t], concat(r, s), message, point, true,
                           "libsodium refuses small-order keys; we refuse only the neutral element"});
          found = true;
        }
      }
    }
    ASSERT_TRUE(found) << t;
  }

  // The neutral element as key: S*B - k*A = S*B for every message.
  const Bytes baseSignature = concat(base, one);
  cases.push_back({"neutral key", baseSignature, message, fromHex(smallOrderMultiples[0]), false,
                   "OpenSSL accepts the neutral element as a key; our rule refuses it"});
  auto neutralSigned = fromHex(smallOrderMultiples[0]);
  neutralSigned[31] |= 0x80;
  cases.push_back({"neutral key with the sign bit", baseSignature, message, neutralSigned, false,
                   "OpenSSL accepts x = -0; RFC 8032 decoding fails on it"});
  cases.push_back({"neutral key, y = p + 1", baseSignature, message,
                   fromHex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), false,
                   "OpenSSL reduces y modulo p; RFC 8032 decoding fails on y >= p"});

  // Keys from seeds, with their secret scalars a = clamp(SHA-512(seed)[0..32]) mod L.
  for (int round = 0; round < 8; ++round) {
    const auto seed = randomBytes(32);
    Bytes key(32), secret(64);
    crypto_sign_seed_keypair(key.data(), secret.data(), seed.data());
    std::array<std::uint8_t, 64> expanded{};
    SHA512(seed.data(), seed.size(), expanded.data());
    expanded[0] &= 248;
    expanded[31] &= 127;
    expanded[31] |= 64;
    std::array<std::uint8_t, 64> wide{};
    std::copy_n(expanded.begin(), 32, wide.begin());
    Bytes a(32);
    crypto_core_ed25519_scalar_reduce(a.data(), wide.data());
    const auto m = randomBytes(32);

    // R = the neutral element: S = k*a makes S*B - k*A vanish.
    const Bytes neutral = fromHex(smallOrderMultiples[0]);
    Bytes s(32);
    crypto_core_ed25519_scalar_mul(s.data(), challenge(neutral, key, m).data(), a.data());
    cases.push_back({"R is the neutral element", concat(neutral, s), m, key, true,
                     "libsodium refuses small-order R; R is only compared as bytes here"});
    const Bytes nonCanonicalNeutral = fromHex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
    Bytes s2(32);
    crypto_core_ed25519_scalar_mul(s2.data(), challenge(nonCanonicalNeutral, key, m).data(), a.data());
    cases.push_back(
        {"R the neutral element, not canonically encoded", concat(nonCanonicalNeutral, s2), m, key, false, ""});

    // A mixed-order key A = a*B + T8 and R = r*B, S = r + k*a: valid without
    // the cofactor exactly when k*T8 = 0, i.e. k = 0 (mod 8).
    Bytes mixedKey(32);
    ASSERT_EQ(crypto_core_ed25519_add(mixedKey.data(), key.data(), fromHex(smallOrderMultiples[1]).data()), 0);
    Bytes r(32);
    crypto_core_ed25519_scalar_random(r.data());
    const Bytes rB = timesBase(r);
    bool multipleOfEight = false;
    bool other = false;
    for (std::uint8_t tweak = 0; !(multipleOfEight && other); ++tweak) {
      Bytes mm = m;
      mm.push_back(tweak);
      const Bytes k = challenge(rB, mixedKey, mm);
      Bytes ka(32), sMixed(32);
      crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
      crypto_core_ed25519_scalar_add(sMixed.data(), r.data(), ka.data());
      const bool valid = k[0] % 8 == 0;
      if (valid ? multipleOfEight : other) continue;
      (valid ? multipleOfEight : other) = true;
      cases.push_back(
          {valid ? "mixed-order key, k = 0 mod 8" : "mixed-order key, k != 0 mod 8 (cofactored would accept)",
           concat(rB, sMixed), mm, mixedKey, valid, ""});
    }

    // A valid signature with S + L, S + 2L, and S replaced by L.
    Bytes signature(64);
    crypto_sign_detached(signature.data(), nullptr, m.data(), m.size(), secret.data());
    const Bytes order = fromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
    Bytes plusL = signature;
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
      const unsigned sum = plusL[32 + i] + order[i] + carry;
      plusL[32 + i] = static_cast<std::uint8_t>(sum);
      carry = sum >> 8;
    }
    cases.push_back({"S + L", plusL, m, key, false, ""});
    Bytes exactlyL = signature;
    std::copy(order.begin(), order.end(), exactlyL.begin() + 32);
    cases.push_back({"S = L", exactlyL, m, key, false, ""});
    cases.push_back({"as signed", signature, m, key, true, ""});
  }

  for (const auto& c : cases) {
    const bool sodiumVerdict = libsodium(c.signature, c.message, c.key);
    const bool opensslVerdict = openssl(c.signature, c.message, c.key);
    const bool ourVerdict = ours(c.signature, c.message, c.key);
    SCOPED_TRACE(c.what + ": libsodium " + std::to_string(sodiumVerdict) + ", OpenSSL " +
                 std::to_string(opensslVerdict) + ", ours " + std::to_string(ourVerdict));
    EXPECT_EQ(ourVerdict, c.expected);
    if (c.disagreement.empty()) {
      EXPECT_EQ(sodiumVerdict, opensslVerdict) << "unexplained library disagreement";
      EXPECT_EQ(ourVerdict, sodiumVerdict);
    } else {
      EXPECT_NE(sodiumVerdict, opensslVerdict) << "listed as a disagreement: " << c.disagreement;
    }
  }
}

}  // namespace
}  // namespace qm::crypto
