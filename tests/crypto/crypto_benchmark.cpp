// Our hashes and Ed25519 verification against libsodium and OpenSSL, in one
// run: compare the rows of each pair.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <vector>

#include "crypto/blake2b.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/sha512.hpp"

namespace {

// 256 * 2^20 = 268,435,456 bytes, large enough that the fixed cost of a hash call hardly shows in
// the throughput.
constexpr std::size_t bufferSize = std::size_t{256} << 20;

// Filled on first use and then shared by the hash benchmarks, so they read the same bytes. Callers
// fetch it before their timed loop, which keeps the random fill out of the measurement.
const std::vector<std::uint8_t>& buffer() {
  static const std::vector<std::uint8_t> data = [] {
    std::vector<std::uint8_t> bytes(bufferSize);
    randombytes_buf(bytes.data(), bytes.size());
    return bytes;
  }();
  return data;
}

// Call after the loop, when the iteration count is final: 10 iterations report 2,684,354,560
// bytes, hence the 64-bit arithmetic.
void setBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bufferSize));
}

// The kernel a hasher picks on this processor, then each kernel by name.
void blake2bOurs(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(qm::crypto::Blake2b512::hash(data));
  setBytes(state);
}

void blake2bKernel(benchmark::State& state, qm::crypto::Blake2bKernel kernel) {
  const auto& data = buffer();
  // Must come before the loop, because the hasher made there is dereferenced without a further
  // check. An unsupported kernel shows as an error row, and the other benchmarks still run.
  if (!qm::crypto::isSupported(kernel)) {
    state.SkipWithError("this processor does not run the kernel");
    return;
  }
  for (auto _ : state) {
    // A new hasher for each iteration, so every pass hashes the buffer from the initial state.
    auto hasher = qm::crypto::Blake2b512::withKernel(kernel);
    hasher->update(data);
    benchmark::DoNotOptimize(hasher->finish());
  }
  setBytes(state);
}

void blake2bLibsodium(benchmark::State& state) {
  const auto& data = buffer();
  unsigned char digest[64];
  for (auto _ : state) {
    // With a 64-byte output and no key this is plain BLAKE2b-512, the same function as in the rows
    // it is compared with.
    crypto_generichash(digest, sizeof digest, data.data(), data.size(), nullptr, 0);
    benchmark::DoNotOptimize(digest);
  }
  setBytes(state);
}

void sha512Ours(benchmark::State& state) {
  const auto& data = buffer();
  for (auto _ : state) benchmark::DoNotOptimize(qm::crypto::Sha512::hash(data));
  setBytes(state);
}

void sha512Libsodium(benchmark::State& state) {
  const auto& data = buffer();
  unsigned char digest[crypto_hash_sha512_BYTES];
  for (auto _ : state) {
    crypto_hash_sha512(digest, data.data(), data.size());
    benchmark::DoNotOptimize(digest);
  }
  setBytes(state);
}

void sha512OpenSsl(benchmark::State& state) {
  const auto& data = buffer();
  unsigned char digest[64];
  for (auto _ : state) {
    unsigned int length = 0;
    // The one-shot call sets up and frees its context inside the timed loop, a cost that is
    // negligible next to hashing the whole buffer.
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha512(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  setBytes(state);
}

// One key, one 64-byte message (a BLAKE2b digest, as minisign signs it).
struct SignedMessage {
  unsigned char publicKey[crypto_sign_PUBLICKEYBYTES];
  unsigned char secretKey[crypto_sign_SECRETKEYBYTES];
  unsigned char message[64];
  unsigned char signature[crypto_sign_BYTES];
  // The order matters: signing needs both the key pair and the filled message. The length pointer
  // may be null because a detached signature has a fixed size.
  SignedMessage() {
    crypto_sign_keypair(publicKey, secretKey);
    randombytes_buf(message, sizeof message);
    crypto_sign_detached(signature, nullptr, message, sizeof message, secretKey);
  }
};

void ed25519VerifyOurs(benchmark::State& state) {
  // Built before the loop, so key generation and signing are not timed.
  const SignedMessage s;
  for (auto _ : state) {
    // Checking the verdict keeps a failed verification from being reported as a speed.
    if (!qm::crypto::verifyEd25519(std::span<const std::uint8_t, 64>(s.signature), s.message,
                                   std::span<const std::uint8_t, 32>(s.publicKey))) {
      state.SkipWithError("did not verify");
    }
  }
}

void ed25519VerifyLibsodium(benchmark::State& state) {
  const SignedMessage s;
  for (auto _ : state) {
    // libsodium returns 0 for a valid signature, the reverse of the boolean above.
    if (crypto_sign_verify_detached(s.signature, s.message, sizeof s.message, s.publicKey) != 0) {
      state.SkipWithError("did not verify");
    }
  }
}

}  // namespace

BENCHMARK(blake2bOurs)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(blake2bKernel, portable, qm::crypto::Blake2bKernel::Portable)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(blake2bKernel, avx2, qm::crypto::Blake2bKernel::Avx2)->Unit(benchmark::kMillisecond);
BENCHMARK(blake2bLibsodium)->Unit(benchmark::kMillisecond);
BENCHMARK(sha512Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(sha512Libsodium)->Unit(benchmark::kMillisecond);
BENCHMARK(sha512OpenSsl)->Unit(benchmark::kMillisecond);
// Verification handles one short message and not the large buffer, so it is shown in microseconds.
BENCHMARK(ed25519VerifyOurs)->Unit(benchmark::kMicrosecond);
BENCHMARK(ed25519VerifyLibsodium)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  // Has to precede the benchmarks, which draw random bytes and keys from libsodium. A return of 1
  // means it was already initialised, so only negative values are failures.
  if (sodium_init() < 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
