// What a package was signed as. minisign's trusted comment is covered by the
// signature; a release names the package's file and version there as
// tab-separated fields, "timestamp:<unix time>\tfile:<name>\tversion:<version>",
// so a validly signed old package cannot be offered as a newer release, nor
// (update/install) one release's MSI as its NSIS setup.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "update/update_error.hpp"

namespace qm::update {

inline constexpr std::string_view unversionedSignatureMessage =
    "the signature does not name the version it was made for";

// What a verified comment without a version field is worth. Refusing it is
// the default: such a signature would vouch for the package as any version
// a server offers, an old vulnerable build as "9.9.9" included.
enum class UnversionedSignatures { Refuse, Accept };

// This build's choice: the build setting QM_ACCEPT_UNVERSIONED_SIGNATURES
// (off unless a maker who signs by hand without the field turns it on).
[[nodiscard]] UnversionedSignatures builtUnversionedSignatures();

// The value of the first field "<name>:" of a trusted comment ("version",
// "file"), if it has one.
[[nodiscard]] std::optional<std::string_view> signedCommentField(std::string_view trustedComment,
                                                                 std::string_view name);

// Accepts a comment whose version equals the offered version; refuses any
// other with "signed for version X, offered as Y", and one without a version
// field as `unversioned` says.
[[nodiscard]] std::expected<void, UpdateError> checkSignedVersion(std::string_view trustedComment,
                                                                  std::string_view offeredVersion,
                                                                  UnversionedSignatures unversioned);

// The same with this build's choice.
[[nodiscard]] std::expected<void, UpdateError> checkSignedVersion(std::string_view trustedComment,
                                                                  std::string_view offeredVersion);

}  // namespace qm::update
