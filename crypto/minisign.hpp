// Verification of a minisign signature over an update package.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "crypto/signature_error.hpp"

namespace qm::crypto {

// signatureBase64 is the Base64 of a whole .minisig file, pubkeyBase64 the
// Base64 of a whole minisign .pub file. Both the pre-hashed ("ED") and the
// legacy ("Ed") signature modes verify.
struct VerifiedSignature {
  // Covered by the global signature, so the signer vouches for it as for the package.
  std::string trustedComment;
};

[[nodiscard]] std::expected<VerifiedSignature, SignatureError> verifyPackageSignature(
    std::span<const std::uint8_t> package, std::string_view signatureBase64, std::string_view pubkeyBase64);

}  // namespace qm::crypto
