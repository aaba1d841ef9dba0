// Whether a manifest offers a newer release, and which package serves this
// installation.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "update/installer_kind.hpp"
#include "update/release_manifest.hpp"
#include "update/update_error.hpp"
#include "semver/version.hpp"

namespace qm::update {

struct ReleaseTarget {
  std::string target;  // "windows"
  std::string arch;    // "x86_64"
  std::optional<InstallerKind> installerKind;
};

// target-arch-kind (only with a kind), then target-arch.
[[nodiscard]] std::vector<std::string> fallbackPlatformKeys(const ReleaseTarget& target);

// Nothing when the release is not newer than the running version (no
// downgrade), or is a pre-release while the running version is not, or,
// given this installation's bucket for the release (update/rollout.hpp),
// when the bucket is not below the manifest's rollout; otherwise the
// package entry of the first platform key found. Without a bucket the
// rollout is not applied.
[[nodiscard]] std::expected<std::optional<ReleaseEntry>, UpdateError> selectRelease(
    const ReleaseManifest& manifest, const semver::Version& running, const ReleaseTarget& target,
    std::optional<unsigned> rolloutBucket = std::nullopt);

// The selected package's URL must be https; plain http only with the
// updater's dangerousInsecureTransportProtocol setting; any other scheme
// (file:, ftp:, ...) never.
[[nodiscard]] std::expected<void, UpdateError> checkPackageUrl(const url::Url& url,
                                                               bool dangerousInsecureTransportProtocol);

}  // namespace qm::update
