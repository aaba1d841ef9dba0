/*
 * Loads the profile's rollout value, or makes and stores one, and wraps it in a function that
 * gives a bucket per release. That function holds its own copy, so the file is read once and not
 * per release.
 */
#include "update/installation_value.hpp"

#include "shell/profile_files.hpp"
#include "shell/system.hpp"
#include "text/file_path.hpp"

namespace qm::update {

std::expected<InstallationValue, UpdateError> loadInstallationValue(std::string_view profileFolder) {
  const std::string path = text::joinPath(profileFolder, installationValueFileName);
  // A few bytes more than the value's text, so a longer file reads as corrupt.
  auto stored = sys::readSmallFile(path, 256);
  if (stored && *stored) {
    if (auto value = parseInstallationValue(**stored)) return *value;
  }
  InstallationValue value{};
  if (auto filled = sys::fillRandom(value); !filled) {
    return std::unexpected(UpdateError{UpdateErrorKind::Io, filled.error().message});
  }
  // The fresh value is returned only after this write succeeds; a failed write drops it and
  // reports Io.
  if (auto written = sys::replaceFile(path, installationValueText(value)); !written) {
    return std::unexpected(UpdateError{UpdateErrorKind::Io, written.error().message});
  }
  return value;
}

std::function<unsigned(const semver::Version&)> installationBuckets(std::string_view profileName) {
  if (auto folder = sys::profileFolderPath(profileName)) {
    if (auto value = loadInstallationValue(*folder)) {
      return [value = *value](const semver::Version& release) { return rolloutBucket(value, release); };
    }
  }
  // Folder and value failures both end here, without their reason.
  return [](const semver::Version&) { return rolloutBuckets - 1; };
}

}  // namespace qm::update
