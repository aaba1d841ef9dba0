/*
 * Decides whether a manifest's release is offered to this installation, and which package it gets.
 * selectRelease applies the version, pre-release and rollout tests before it looks at packages, so
 * a missing platform is an error only for a release that would otherwise be taken. checkPackageUrl
 * is a separate step that selectRelease does not call; the caller has to apply it to the chosen
 * entry's URL.
 */
#include "update/release_selection.hpp"

#include "update/rollout.hpp"

namespace qm::update {

std::vector<std::string> fallbackPlatformKeys(const ReleaseTarget& target) {
  std::vector<std::string> keys;
  const std::string base = target.target + "-" + target.arch;
  // The more specific key goes first, because selectRelease takes the first one found.
  if (target.installerKind) keys.push_back(base + "-" + std::string(installerKindName(*target.installerKind)));
  keys.push_back(base);
  return keys;
}

std::expected<std::optional<ReleaseEntry>, UpdateError> selectRelease(const ReleaseManifest& manifest,
                                                                      const semver::Version& running,
                                                                      const ReleaseTarget& target,
                                                                      std::optional<unsigned> rolloutBucket) {
  // An equal version is no update either, and the result is an empty optional, not an error.
  if (!(manifest.version > running)) return std::optional<ReleaseEntry>{};
  // Only a client that runs a pre-release has chosen to test them; one on a
  // plain release waits for the next plain one, whatever a server offers.
  if (running.preRelease().empty() && !manifest.version.preRelease().empty()) return std::optional<ReleaseEntry>{};
  if (rolloutBucket && !withinRollout(*rolloutBucket, manifest.rollout)) return std::optional<ReleaseEntry>{};
  // A single package serves every platform, so the target is not consulted.
  if (const auto* single = std::get_if<ReleaseEntry>(&manifest.packages)) return std::optional(*single);

  const auto& platforms = std::get<PlatformMap>(manifest.packages);
  const auto keys = fallbackPlatformKeys(target);
  for (const auto& key : keys) {
    if (auto found = platforms.find(key); found != platforms.end()) return std::optional(found->second);
  }
  std::string list = "[";
  // Quotes and joins the tried keys for the message, for example ["windows-x86_64"] when there is
  // no installer kind.
  for (std::size_t i = 0; i < keys.size(); ++i) list += (i == 0 ? "\"" : ", \"") + keys[i] + "\"";
  list += "]";
  return std::unexpected(
      UpdateError{UpdateErrorKind::PlatformNotFound,
                  "None of the fallback platforms `" + list + "` were found in the response `platforms` object"});
}

std::expected<void, UpdateError> checkPackageUrl(const url::Url& url, bool dangerousInsecureTransportProtocol) {
  if (url.scheme() == "https") return {};
  if (url.scheme() == "http" && dangerousInsecureTransportProtocol) return {};
  return std::unexpected(
      UpdateError{UpdateErrorKind::Url,
                  std::string("the package URL must use ") +
                      (dangerousInsecureTransportProtocol ? "http or https" : "a secure protocol like `https`") + ": " +
                      url.href()});
}

}  // namespace qm::update
