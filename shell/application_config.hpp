// The compiled-in configuration record. Built once at start-up, read-only
// afterwards; every value comes from the build settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "shell/window_host.hpp"
#include "semver/version.hpp"
#include "webhost/permission_set.hpp"

namespace qm::shell {

struct ApplicationConfig {
  std::string displayName;
  semver::Version version;  // the running build, parsed once when the record is built
  std::string identifier;
  // Component sections by component name; the update subsystem reads "updater".
  nlohmann::json plugins;
  // Which page commands may run, from which origins and in which windows.
  webhost::PermissionSet permissionSet;
  WindowIcon defaultWindowIcon;

  // Looks up an embedded asset by a path that begins with "/".
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> findAsset(std::string_view path) const;
};

// Builds the record from the build settings. Needs a large stack (see
// start-up), so it runs on the configuration thread.
[[nodiscard]] ApplicationConfig buildApplicationConfig();

}  // namespace qm::shell
