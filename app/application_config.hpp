// The compiled-in configuration record. Built once at start-up, read-only
// afterwards; every value comes from the build settings.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "webhost/permission_set.hpp"

namespace qm::app {

struct WindowIconPixels {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // 8-bit RGBA, rows top to bottom
};

struct ApplicationConfig {
  std::string displayName;
  std::string version;  // Semantic Versioning 2.0.0 text of the running build
  std::string identifier;
  // Component sections by component name; the update subsystem reads "updater".
  nlohmann::json plugins;
  std::vector<std::string> windowDefinitions;  // windows created from the configuration: none
  std::string frontendFolder;
  std::optional<std::string> contentSecurityPolicy;
  bool freezeObjectPrototype = false;
  bool injectGlobalApi = false;
  std::string bridgePattern;
  // Which page commands may run, from which origins and in which windows.
  webhost::PermissionSet permissionSet;
  WindowIconPixels defaultWindowIcon;
  std::optional<std::string> webviewRuntimeFolder;

  // Looks up an embedded asset by a path that begins with "/".
  [[nodiscard]] std::optional<std::span<const std::uint8_t>> findAsset(std::string_view path) const;
};

// Builds the record from the build settings. Needs a large stack (see
// start-up), so it runs on the configuration thread.
[[nodiscard]] ApplicationConfig buildApplicationConfig();

}  // namespace qm::app
