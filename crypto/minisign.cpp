/*
 * Checks a minisign signature over a package, with the key and the signature each given as a
 * Base64-encoded file. start() decodes and parses both, compares their key ids and keeps copies of
 * what later steps need. update() then feeds the package to the hash that the signature's
 * algorithm calls for. finish() verifies the package signature and then the global signature, and
 * hands out the trusted comment only if both hold. Failures travel as SignatureError values, and
 * verifyPackageSignature runs the whole sequence for a package already in memory.
 */
#include "crypto/minisign.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>
#include <utility>
#include <string>
#include <vector>

#include "crypto/base64.hpp"
#include "crypto/blake2b.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/minisign_lines.hpp"
#include "text/utf8.hpp"

namespace qm::crypto {
namespace {

using KeyId = std::array<std::uint8_t, 8>;

constexpr std::string_view invalidEncoding = "Invalid encoding in minisign data";
constexpr std::string_view unsupportedAlgorithm = "This signature algorithm is not supported by this implementation";
constexpr std::string_view trustedCommentPrefix = "trusted comment: ";

struct PublicKey {
  KeyId keyId;
  std::array<std::uint8_t, 32> key;
};

struct Signature {
  // When set, the signature is over the 64-byte BLAKE2b-512 digest of the package; otherwise it is
  // over the package bytes themselves.
  bool prehashed;
  KeyId keyId;
  std::array<std::uint8_t, 64> signature;
  // A view into the text passed to parseSignature, so that text must outlive this struct; start()
  // copies the comment into a string before its decoded text goes away.
  std::string_view trustedComment;
  std::array<std::uint8_t, 64> globalSignature;
};

std::unexpected<SignatureError> fail(SignatureErrorKind kind, std::string_view message) {
  return std::unexpected(SignatureError{kind, std::string(message)});
}

// Which input a decoding error is about, and what that input must be.
struct InputRole {
  std::string_view name;
  std::string_view expectedForm;
};
constexpr InputRole publicKeyRole{"public key",
                                  "The public key must be the contents of the public key file, Base64-encoded"};
constexpr InputRole signatureRole{"signature",
                                  "The signature must be the contents of the signature file, Base64-encoded"};

// The outer layer: strict Base64 whose bytes must be UTF-8 text.
std::expected<std::string, SignatureError> decodeFileText(std::string_view base64, const InputRole& role) {
  auto bytes = decodeBase64(base64);
  if (!bytes) {
    return fail(SignatureErrorKind::Base64,
                "Base64 decoding error in the " + std::string(role.name) + ": " + bytes.error().message);
  }
  // This tests whether an offset is present, not its value, so an invalid byte at offset 0 is
  // reported too.
  if (const auto offset = text::firstInvalidUtf8(*bytes)) {
    return fail(SignatureErrorKind::Utf8, "Decoding error: the " + std::string(role.name) + " \"" +
                                              std::string(base64) +
                                              "\" does not decode to UTF-8 text (invalid byte at offset " +
                                              std::to_string(*offset) + "). " + std::string(role.expectedForm));
  }
  return std::string(bytes->begin(), bytes->end());
}

// An inner Base64 line of exactly `size` bytes, or nothing.
template <std::size_t size>
std::optional<std::array<std::uint8_t, size>> decodeRecord(std::string_view line) {
  // Bad Base64 and a wrong length both end as nullopt, so callers cannot tell them apart. The size
  // check also keeps the copy below within the array.
  const auto bytes = decodeBase64(line);
  if (!bytes || bytes->size() != size) return std::nullopt;
  std::array<std::uint8_t, size> record;
  std::copy(bytes->begin(), bytes->end(), record.begin());
  return record;
}

// Accepts "Ed" and "ED". Keys and signatures share this test, but only the signature's second
// letter decides whether the package is prehashed.
bool isAcceptedAlgorithm(std::uint8_t first, std::uint8_t second) {
  return first == 'E' && (second == 'd' || second == 'D');
}

std::expected<PublicKey, SignatureError> parsePublicKey(std::string_view text) {
  const auto lines = splitLines(text);
  // Line 1 is the untrusted comment: present, content unchecked.
  if (lines.size() < 2) return fail(SignatureErrorKind::Minisign, invalidEncoding);
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the key. Hence the copies below start
  // at offsets 2 and 10.
  const auto record = decodeRecord<42>(lines[1]);
  if (!record) return fail(SignatureErrorKind::Minisign, invalidEncoding);
  if (!isAcceptedAlgorithm((*record)[0], (*record)[1]))
    return fail(SignatureErrorKind::UnsupportedAlgorithm, unsupportedAlgorithm);
  PublicKey key;
  std::copy_n(record->begin() + 2, 8, key.keyId.begin());
  std::copy_n(record->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<Signature, SignatureError> parseSignature(std::string_view text) {
  const auto lines = splitLines(text);
  // Line 1 is the untrusted comment: present (possibly empty), content unchecked.
  if (lines.size() < 2) return fail(SignatureErrorKind::Minisign, invalidEncoding);
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature.
  const auto record = decodeRecord<74>(lines[1]);
  if (!record || lines.size() < 4) return fail(SignatureErrorKind::Minisign, invalidEncoding);
  const auto global = decodeBase64(lines[3]);
  // The prefix test must precede the substr below, which cuts off those 17 characters. A line
  // holding just the prefix passes and gives an empty comment.
  if (!global || global->size() != 64 || !lines[2].starts_with(trustedCommentPrefix)) {
    return fail(SignatureErrorKind::Minisign, invalidEncoding);
  }
  // The algorithm is checked only once the whole file has parsed.
  if (!isAcceptedAlgorithm((*record)[0], (*record)[1]))
    return fail(SignatureErrorKind::UnsupportedAlgorithm, unsupportedAlgorithm);
  Signature signature;
  signature.prehashed = (*record)[1] == 'D';
  std::copy_n(record->begin() + 2, 8, signature.keyId.begin());
  std::copy_n(record->begin() + 10, 64, signature.signature.begin());
  signature.trustedComment = lines[2].substr(trustedCommentPrefix.size());
  std::copy(global->begin(), global->end(), signature.globalSignature.begin());
  return signature;
}

}  // namespace

std::expected<PackageSignatureCheck, SignatureError> PackageSignatureCheck::start(std::string_view signatureBase64,
                                                                                  std::string_view pubkeyBase64) {
  // The key is handled first, so when both inputs are malformed the error is about the key.
  const auto keyText = decodeFileText(pubkeyBase64, publicKeyRole);
  if (!keyText) return std::unexpected(keyText.error());
  const auto key = parsePublicKey(*keyText);
  if (!key) return std::unexpected(key.error());

  const auto signatureText = decodeFileText(signatureBase64, signatureRole);
  if (!signatureText) return std::unexpected(signatureText.error());
  const auto signature = parseSignature(*signatureText);
  if (!signature) return std::unexpected(signature.error());

  // Before any hashing or curve arithmetic: a package signed by another key
  // costs nothing more than this comparison.
  if (signature->keyId != key->keyId) {
    return fail(SignatureErrorKind::KeyMismatch,
                "The signature was created with a different key than the one provided");
  }
  return PackageSignatureCheck(key->key, signature->signature, signature->prehashed,
                               std::string(signature->trustedComment), signature->globalSignature);
}

// hash_ may be built from signature_ and key_, so the class must declare those two before it:
// members are initialised in declaration order, whatever the order of this list.
PackageSignatureCheck::PackageSignatureCheck(std::array<std::uint8_t, 32> key, std::array<std::uint8_t, 64> signature,
                                             bool prehashed, std::string trustedComment,
                                             std::array<std::uint8_t, 64> globalSignature)
    : key_(key),
      signature_(signature),
      trustedComment_(std::move(trustedComment)),
      globalSignature_(globalSignature),
      hash_(prehashed ? decltype(hash_)(Blake2b512()) : decltype(hash_)(Ed25519Verifier(signature_, key_))) {}

void PackageSignatureCheck::update(std::span<const std::uint8_t> piece) {
  // Both alternatives take the piece into a running hash, so the package is never collected here.
  std::visit([piece](auto& hash) { hash.update(piece); }, hash_);
}

std::expected<VerifiedSignature, SignatureError> PackageSignatureCheck::finish() {
  constexpr std::string_view verificationFailed = "The signature verification failed";
  const bool verified = std::visit(
      [this](auto& hash) {
        // The branch is chosen at compile time because the two finish() calls differ in type: the
        // BLAKE2b one returns a digest, which is then verified as the Ed25519 message, while the
        // verifier's already returns the verdict.
        if constexpr (std::is_same_v<std::decay_t<decltype(hash)>, Blake2b512>) {
          return verifyEd25519(signature_, hash.finish(), key_);
        } else {
          return hash.finish();
        }
      },
      hash_);
  if (!verified) return fail(SignatureErrorKind::SignatureInvalid, verificationFailed);

  // The global signature covers the package signature and the trusted comment.
  std::vector<std::uint8_t> globalMessage(signature_.begin(), signature_.end());
  // The comment follows the 64 signature bytes directly, without its prefix or a separator: the
  // comment "v1" makes a 66-byte message.
  globalMessage.insert(globalMessage.end(), trustedComment_.begin(), trustedComment_.end());
  if (!verifyEd25519(globalSignature_, globalMessage, key_)) {
    return fail(SignatureErrorKind::SignatureInvalid, verificationFailed);
  }
  // Reached only after the global signature has held, since the package signature alone does not
  // cover the comment.
  return VerifiedSignature{trustedComment_};
}

std::expected<VerifiedSignature, SignatureError> verifyPackageSignature(std::span<const std::uint8_t> package,
                                                                        std::string_view signatureBase64,
                                                                        std::string_view pubkeyBase64) {
  // A failed start() returns here, before any of the package is hashed.
  auto check = PackageSignatureCheck::start(signatureBase64, pubkeyBase64);
  if (!check) return std::unexpected(check.error());
  check->update(package);
  return check->finish();
}

}  // namespace qm::crypto
