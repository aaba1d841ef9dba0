// Verification of a minisign signature over an update package.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "crypto/blake2b.hpp"
#include "crypto/ed25519.hpp"
#include "crypto/signature_error.hpp"

namespace qm::crypto {

struct VerifiedSignature {
  // Covered by the global signature, so the signer vouches for it as for the package.
  std::string trustedComment;
};

// One signature check over a package that arrives in pieces, so that no
// whole copy of it is ever needed: start() decodes the key and the
// signature and matches their key ids, each piece then goes straight into
// the hash (BLAKE2b-512 of the package for "ED", Ed25519's own SHA-512 for
// "Ed"), and finish() checks both signatures.
class PackageSignatureCheck {
 public:
  // signatureBase64 is the Base64 of a whole .minisig file, pubkeyBase64 the
  // Base64 of a whole minisign .pub file. Both the pre-hashed ("ED") and the
  // legacy ("Ed") signature modes verify.
  [[nodiscard]] static std::expected<PackageSignatureCheck, SignatureError> start(std::string_view signatureBase64,
                                                                                  std::string_view pubkeyBase64);
  void update(std::span<const std::uint8_t> piece);
  [[nodiscard]] std::expected<VerifiedSignature, SignatureError> finish();

 private:
  PackageSignatureCheck(std::array<std::uint8_t, 32> key, std::array<std::uint8_t, 64> signature, bool prehashed,
                        std::string trustedComment, std::array<std::uint8_t, 64> globalSignature);

  std::array<std::uint8_t, 32> key_;
  std::array<std::uint8_t, 64> signature_;
  std::string trustedComment_;
  std::array<std::uint8_t, 64> globalSignature_;
  std::variant<Blake2b512, Ed25519Verifier> hash_;
};

// The check of a package held in memory, as one piece.
[[nodiscard]] std::expected<VerifiedSignature, SignatureError> verifyPackageSignature(
    std::span<const std::uint8_t> package, std::string_view signatureBase64, std::string_view pubkeyBase64);

}  // namespace qm::crypto
