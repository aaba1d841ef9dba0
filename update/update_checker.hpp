// The update check: asks each endpoint for the release manifest and decides
// whether a newer release serves this installation.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "update/http_client.hpp"
#include "update/installer_kind.hpp"
#include "update/release_manifest.hpp"
#include "update/update.hpp"
#include "update/update_error.hpp"
#include "update/update_settings.hpp"
#include "semver/version.hpp"

namespace qm::shell {
class Application;
struct ApplicationConfig;
}  // namespace qm::shell

namespace qm::update {

inline constexpr std::string_view noEndpointsMessage = "Updater does not have any endpoints set.";
inline constexpr std::string_view noExtractPathMessage = "Failed to determine updater package extract path.";
inline constexpr std::string_view noValidReleaseMessage = "Could not fetch a valid release JSON from the remote";

// What the checker needs to know about the running program.
struct CheckerFacts {
  semver::Version currentVersion;
  std::string arch = "x86_64";
  std::optional<InstallerKind> installerKind;
  std::string applicationName;
  // The running executable's path (UTF-8 text, text/file_path.hpp), or the
  // operating system's error text.
  std::expected<std::string, std::string> executablePath;
  std::vector<std::string> arguments;  // program path first
  std::function<void()> preExitHook;
  // This installation's bucket (0-99) for a release's version, in a build
  // that takes staged rollouts (update/rollout.hpp); empty: the manifest's
  // rollout field is ignored like any unknown key.
  std::function<unsigned(const semver::Version& release)> rolloutBucket;
  std::function<bool()> windowHidden;  // see Update::windowHidden
};

// "%XX" (upper-case) for bytes 0x00-0x1F, "+", 0x7F and 0x80 and above.
[[nodiscard]] std::string encodeVersionForUrl(std::string_view canonical);

// Both spellings of each placeholder, the percent-encoded one first.
[[nodiscard]] std::string replaceEndpointPlaceholders(std::string url, std::string_view currentVersion,
                                                      std::string_view target, std::string_view arch,
                                                      std::string_view bundleType);

class UpdateChecker {
 public:
  [[nodiscard]] static std::expected<UpdateChecker, UpdateError> build(UpdateSettings settings, CheckerFacts facts,
                                                                       HttpClientFactory http);

  // Nothing when there is no newer release for this installation, and at
  // once, without a request, for an installation that never updates itself
  // (installerKindUpdatesItself).
  [[nodiscard]] std::expected<std::optional<Update>, UpdateError> checkForUpdate() const;

  // Release selection on an accepted manifest, and the Update it yields.
  [[nodiscard]] std::expected<std::optional<Update>, UpdateError> updateFrom(const ReleaseManifest& manifest,
                                                                             nlohmann::ordered_json rawManifest) const;

  // The optional manifest fields this checker reads.
  [[nodiscard]] ManifestFields manifestFields() const { return {.rollout = static_cast<bool>(facts_.rolloutBucket)}; }

  [[nodiscard]] const std::string& executableFolder() const { return executableFolder_; }

 private:
  UpdateChecker(UpdateSettings settings, CheckerFacts facts, HttpClientFactory http, std::string folder);

  UpdateSettings settings_;
  CheckerFacts facts_;
  HttpClientFactory http_;
  std::string executableFolder_;
  std::string target_;
};

// The running program's facts from the configuration: version, name, the
// build's installer kind and the executable's path.
[[nodiscard]] CheckerFacts checkerFactsFrom(const shell::ApplicationConfig& config, std::vector<std::string> arguments,
                                            std::function<void()> preExitHook);

// The checker of this process: settings from the state store, version and
// name from the configuration, the build's installer kind, the launch
// arguments as restartArguments keeps them, and the Application's exit
// clean-up as the pre-exit hook. With staged rollouts, the buckets of the
// installation value kept in the profile folder; when no value can be kept,
// the last bucket (99), so that only a release at 100 % reaches an
// installation that could not decide the same way on its next launch.
[[nodiscard]] std::expected<UpdateChecker, UpdateError> makeUpdateChecker(
    const std::shared_ptr<shell::Application>& app, HttpClientFactory http = systemHttpClientFactory());

}  // namespace qm::update
