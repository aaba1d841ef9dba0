/*
 * Works out where the profile folder belongs, creates it, and turns locale names into language
 * tags. userDataFolder yields the base path that prepareProfileFolder extends and creates;
 * preferredLanguages stands apart from both. None of them keeps state or reads the environment.
 */
#include "platform/gtk/profile.hpp"

#include <glib.h>
#include <glib/gstdio.h>

#include <algorithm>
#include <cerrno>

namespace qm::platform::gtk {

std::expected<std::filesystem::path, shell::HostError> userDataFolder(std::optional<std::string_view> xdgDataHome,
                                                                      std::optional<std::string_view> home) {
  // A relative path in an XDG variable is invalid and is to be ignored.
  if (xdgDataHome && !xdgDataHome->empty() && xdgDataHome->front() == '/') return std::filesystem::path(*xdgDataHome);
  if (!home || home->empty()) {
    return std::unexpected(shell::HostError{"neither XDG_DATA_HOME nor a home folder is known"});
  }
  return std::filesystem::path(*home) / ".local" / "share";
}

std::expected<std::filesystem::path, shell::HostError> prepareProfileFolder(const std::filesystem::path& userDataFolder,
                                                                            std::string_view name) {
  // The name must be a single path component: ".." would climb out of the data folder, and a name
  // starting with "/" would replace it when joined.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return std::unexpected(shell::HostError{"invalid profile folder name '" + std::string(name) + "'"});
  }
  const std::filesystem::path folder = userDataFolder / name;
  // An existing folder counts as success and keeps the mode it has.
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
    // Saved first, since building the message may change errno.
    const int error = errno;
    return std::unexpected(
        shell::HostError{"failed to create the profile folder " + folder.string() + ": " + g_strerror(error)});
  }
  return folder;
}

std::vector<std::string> preferredLanguages(std::span<const std::string_view> localeNames) {
  std::vector<std::string> languages;
  for (std::string_view name : localeNames) {
    if (name.empty() || name == "C" || name == "POSIX") continue;
    // Such names are skipped whole, not trimmed: "de_DE.UTF-8", "de_DE", "de", "C" gives "de-DE",
    // "de".
    if (name.find_first_of(".@") != std::string_view::npos) continue;
    // The engine's Accept-Language wants BCP 47 tags: de_DE becomes de-DE.
    std::string language(name);
    std::ranges::replace(language, '_', '-');
    if (std::ranges::find(languages, language) == languages.end()) languages.push_back(std::move(language));
  }
  return languages;
}

}  // namespace qm::platform::gtk
