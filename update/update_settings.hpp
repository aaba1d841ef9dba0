// The updater section of the configuration, parsed once at start-up and kept
// in the Application's state store for the life of the process.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "url/url.hpp"
#include "update/update.hpp"
#include "update/update_error.hpp"

namespace qm::update {

inline constexpr std::string_view insecureEndpointMessage =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct UpdateSettings {
  std::vector<url::Url> endpoints;  // in configuration order
  std::string pubkey;               // Base64 of a minisign public key file
  std::optional<WindowsInstallSettings> windows;
  bool dangerousInsecureTransportProtocol = false;
  // Not configurable from the section; this application sets none.
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> target;
};

// Keys are matched exactly; unknown keys are ignored. Every endpoint must be
// an https URL unless dangerousInsecureTransportProtocol is true.
[[nodiscard]] std::expected<UpdateSettings, UpdateError> parseUpdateSettings(const nlohmann::json& section);

}  // namespace qm::update
