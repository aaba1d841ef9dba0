/*
 * Decides whether a signature's trusted comment, a tab-separated list of fields, names the version
 * that is on offer. The two-argument check takes the rule for comments without a version field
 * from the build setting and passes it to the three-argument one, which looks the field up and
 * compares parsed versions.
 */
#include "update/signed_version.hpp"

#include <string>

#include "semver/version.hpp"

namespace qm::update {

UnversionedSignatures builtUnversionedSignatures() {
#if QM_ACCEPT_UNVERSIONED_SIGNATURES
  return UnversionedSignatures::Accept;
#else
  return UnversionedSignatures::Refuse;
#endif
}

// The result is a view into trustedComment, so the caller's text must outlive it.
std::optional<std::string_view> signedCommentField(std::string_view trustedComment, std::string_view name) {
  while (true) {
    const std::size_t tab = trustedComment.find('\t');
    const std::string_view field = trustedComment.substr(0, tab);
    // The size test comes first to keep the index in range. "version" finds "1.2.0" in
    // "version:1.2.0" but passes over "versions:1.2.0"; a bare "version:" yields an empty value,
    // not nullopt.
    if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':') {
      return field.substr(name.size() + 1);
    }
    // The last field has no tab after it. Without this return, npos + 1 would wrap to 0 and the
    // loop would repeat forever.
    if (tab == std::string_view::npos) return std::nullopt;
    trustedComment.remove_prefix(tab + 1);
  }
}

std::expected<void, UpdateError> checkSignedVersion(std::string_view trustedComment, std::string_view offeredVersion,
                                                    UnversionedSignatures unversioned) {
  const auto signedFor = signedCommentField(trustedComment, "version");
  if (!signedFor) {
    if (unversioned == UnversionedSignatures::Accept) return {};
    return std::unexpected(UpdateError{UpdateErrorKind::SignedVersion, std::string(unversionedSignatureMessage)});
  }
  // Compared as versions, so "1.2.0" and "v1.2.0" name the same release the
  // way the manifest reads them; a field that is no version matches nothing.
  std::string_view text = *signedFor;
  while (text.starts_with('v')) text.remove_prefix(1);
  const auto signedVersion = semver::Version::parse(text);
  const auto offered = semver::Version::parse(offeredVersion);
  if (signedVersion && offered && *signedVersion == *offered) return {};
  return std::unexpected(
      UpdateError{UpdateErrorKind::SignedVersion,
                  "signed for version " + std::string(*signedFor) + ", offered as " + std::string(offeredVersion)});
}

std::expected<void, UpdateError> checkSignedVersion(std::string_view trustedComment, std::string_view offeredVersion) {
  return checkSignedVersion(trustedComment, offeredVersion, builtUnversionedSignatures());
}

}  // namespace qm::update
