// The version a package was signed for. minisign's trusted comment is
// covered by the signature; a release names its version there as one
// tab-separated field, "timestamp:<unix time>\tfile:<name>\tversion:<version>",
// so a validly signed old package cannot be offered as a newer release.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "update/update_error.hpp"

namespace qm::update {

// The value of the "version:" field of a trusted comment, if it has one.
[[nodiscard]] std::optional<std::string_view> signedVersionField(std::string_view trustedComment);

// Accepts a comment without a version field (other signing tools write
// none) and one whose version equals the offered version; refuses any other
// with "signed for version X, offered as Y".
[[nodiscard]] std::expected<void, UpdateError> checkSignedVersion(std::string_view trustedComment,
                                                                  std::string_view offeredVersion);

}  // namespace qm::update
