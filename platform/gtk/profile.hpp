// Where the web view profile lives on Linux, and the language list the
// engine is given.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_host.hpp"

namespace qm::platform::gtk {

// The per-user data folder by the XDG Base Directory standard:
// $XDG_DATA_HOME when it is set to an absolute path, else $HOME/.local/share.
[[nodiscard]] std::expected<std::filesystem::path, shell::HostError> userDataFolder(
    std::optional<std::string_view> xdgDataHome, std::optional<std::string_view> home);

// Finds or creates <userDataFolder>/<name>, missing parents included, with
// mode 0700. The error carries the file system's text.
[[nodiscard]] std::expected<std::filesystem::path, shell::HostError> prepareProfileFolder(
    const std::filesystem::path& userDataFolder, std::string_view name);

// The user's languages for the engine, most preferred first, from GLib's
// locale names ("de_DE.UTF-8", "de_DE", "de", "C"): encodings, modifiers and
// the C/POSIX locales are dropped, "_" becomes "-", duplicates kept once.
[[nodiscard]] std::vector<std::string> preferredLanguages(std::span<const std::string_view> localeNames);

}  // namespace qm::platform::gtk
