#include "shell/application_config.hpp"

#include "shell/build_settings.hpp"
#include "shell/build_version.hpp"
#include "shell/default_window_icon.hpp"
#include "shell/fatal.hpp"

namespace qm::shell {

std::optional<std::span<const std::uint8_t>> ApplicationConfig::findAsset(std::string_view path) const {
  // The client ships no web content: the only embedded asset is an empty
  // placeholder that keeps the front-end folder in version control.
  if (path == "/.gitkeep") return std::span<const std::uint8_t>{};
  return std::nullopt;
}

ApplicationConfig buildApplicationConfig() {
  ApplicationConfig config;
  config.displayName = std::string(build::displayName);
  // The build's own version text: a failure here is a broken build.
  auto version = semver::Version::parse(buildVersionText());
  if (!version) fatal("invalid version in the build settings", version.error().message);
  config.version = std::move(*version);
  config.identifier = std::string(build::identifier);

  nlohmann::json endpoints = nlohmann::json::array();
  for (std::string_view endpoint : build::updaterEndpoints) endpoints.push_back(std::string(endpoint));
  nlohmann::json updater = nlohmann::json::object();
  updater["endpoints"] = std::move(endpoints);
  updater["pubkey"] = std::string(build::updaterPubkey);
  if (build::dangerousInsecureTransportProtocol) updater["dangerousInsecureTransportProtocol"] = true;
  config.plugins = nlohmann::json::object({{"updater", std::move(updater)}});

  config.permissionSet = webhost::builtInPermissionSet();
  config.defaultWindowIcon = {16, 16, build::defaultWindowIconRgba};
  return config;
}

}  // namespace qm::shell
