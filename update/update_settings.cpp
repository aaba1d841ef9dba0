/*
 * Reads the updater section of the configuration into UpdateSettings, stopping at the first member
 * that is wrong. parseUpdateSettings fetches members through shared helpers that treat null like
 * an absent key, and leaves the windows sub-section to its own parser. Failures carry the Settings
 * kind, except for an endpoint the URL parser rejects, which carries Url.
 */
#include "update/update_settings.hpp"

#include <nlohmann/json.hpp>

namespace qm::update {
namespace {

using Json = nlohmann::json;

std::unexpected<UpdateError> settingsError(std::string message) {
  return std::unexpected(UpdateError{UpdateErrorKind::Settings, std::move(message)});
}

std::unexpected<UpdateError> typeError(std::string_view key, std::string_view expected) {
  return settingsError("invalid type for `" + std::string(key) + "`: expected " + std::string(expected));
}

// A present, non-null member, or nothing.
const Json* member(const Json& object, std::string_view key) {
  // The pointer returned refers into the given object and is valid only while that object lives
  // unchanged.
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

// Absent and null both read as false, but a value of another type is an error: the string "true"
// does not switch a flag on.
std::expected<bool, UpdateError> flag(const Json& section, std::string_view key) {
  const Json* value = member(section, key);
  if (!value) return false;
  if (!value->is_boolean()) return typeError(key, "a boolean");
  return value->get<bool>();
}

std::expected<WindowsInstallSettings, UpdateError> windowsSection(const Json& value) {
  if (!value.is_object()) return typeError("windows", "an object");
  WindowsInstallSettings windows;
  // Without this key the mode stays Passive. The match is exact, so "Quiet" is refused instead of
  // falling back to the default.
  if (const Json* mode = member(value, "installMode")) {
    if (!mode->is_string()) return typeError("installMode", "a string");
    const auto& text = mode->get_ref<const std::string&>();
    if (text == "basicUi") {
      windows.installMode = InstallMode::BasicUi;
    } else if (text == "quiet") {
      windows.installMode = InstallMode::Quiet;
    } else if (text == "passive") {
      windows.installMode = InstallMode::Passive;
    } else {
      return settingsError("unknown variant `" + text +
                           "` for `installMode`, expected one of `basicUi`, `quiet`, `passive`");
    }
  }
  if (const Json* args = member(value, "installerArgs")) {
    if (!args->is_array()) return typeError("installerArgs", "an array of strings");
    for (const auto& arg : *args) {
      // One element of another type refuses the whole array; numbers are not converted to text.
      if (!arg.is_string()) return typeError("installerArgs", "an array of strings");
      windows.installerArgs.push_back(arg.get<std::string>());
    }
  }
  return windows;
}

}  // namespace

// headers and target are not read from the section and keep their empty defaults.
std::expected<UpdateSettings, UpdateError> parseUpdateSettings(const Json& section) {
  if (!section.is_object()) return settingsError("the updater section is not an object");
  UpdateSettings settings;

  // This flag has to be read before the endpoints, since the loop below tests it for each URL.
  auto insecureTransport = flag(section, "dangerousInsecureTransportProtocol");
  if (!insecureTransport) return std::unexpected(insecureTransport.error());
  settings.dangerousInsecureTransportProtocol = *insecureTransport;

  // A missing or empty list passes here; UpdateChecker::build is what refuses settings without
  // endpoints.
  if (const Json* endpoints = member(section, "endpoints")) {
    if (!endpoints->is_array()) return typeError("endpoints", "an array of URLs");
    for (const auto& endpoint : *endpoints) {
      if (!endpoint.is_string()) return typeError("endpoints", "an array of URLs");
      auto url = url::Url::parse(endpoint.get_ref<const std::string&>());
      if (!url) return std::unexpected(UpdateError{UpdateErrorKind::Url, url.error().message});
      // The scheme is taken from the parsed URL, not from the configured text. One endpoint that
      // is not https fails the whole section; it is not dropped from the list.
      if (!settings.dangerousInsecureTransportProtocol && url->scheme() != "https") {
        return settingsError(std::string(insecureEndpointMessage));
      }
      settings.endpoints.push_back(std::move(*url));
    }
  }

  const Json* pubkey = member(section, "pubkey");
  // The key is the one required member, and null counts as missing. Its content is not decoded
  // here, so a malformed key still parses.
  if (!pubkey) return settingsError("missing field `pubkey`");
  if (!pubkey->is_string()) return typeError("pubkey", "a string");
  settings.pubkey = pubkey->get<std::string>();

  // Without the sub-section, settings.windows stays empty; an empty object gives a present value
  // with Passive mode and no arguments.
  if (const Json* windows = member(section, "windows")) {
    auto parsed = windowsSection(*windows);
    if (!parsed) return std::unexpected(parsed.error());
    settings.windows = std::move(*parsed);
  }
  return settings;
}

}  // namespace qm::update
