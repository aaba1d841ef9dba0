// Staged rollout: which share of installations a release reaches. Each
// installation keeps one random value; hashed with a release's version it
// gives the installation's bucket for that release, and the release is
// taken when the bucket is below the manifest's percentage.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "semver/version.hpp"

namespace qm::update {

// Made once per installation from the system's random source.
using InstallationValue = std::array<std::uint8_t, 32>;

inline constexpr unsigned rolloutBuckets = 100;

// BLAKE2b-512 (unkeyed, RFC 7693) of the 32 bytes of the installation value
// followed by the release's canonical version text (UTF-8, no leading `v`);
// the first eight bytes of the digest, read as a big-endian unsigned
// integer, modulo 100. A service holding the value can predict the bucket.
[[nodiscard]] unsigned rolloutBucket(const InstallationValue& value, const semver::Version& release);

// A release with the given percentage (0-100; none in the manifest: 100)
// reaches the installations whose bucket is below it.
[[nodiscard]] bool withinRollout(unsigned bucket, std::optional<unsigned> percentage);

// The installation value as kept in its file: 64 lower-case hexadecimal
// digits and a line feed.
[[nodiscard]] std::string installationValueText(const InstallationValue& value);

// The file's text read back: exactly the 64 digits (either case), with or
// without the line feed; anything else is nothing, and a new value is made.
[[nodiscard]] std::optional<InstallationValue> parseInstallationValue(std::string_view text);

}  // namespace qm::update
