#include "platform/gtk/profile.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>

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
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return std::unexpected(shell::HostError{"invalid profile folder name '" + std::string(name) + "'"});
  }
  const std::filesystem::path folder = userDataFolder / name;
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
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
    if (name.find_first_of(".@") != std::string_view::npos) continue;
    // The engine's Accept-Language wants BCP 47 tags: de_DE becomes de-DE.
    std::string language(name);
    std::ranges::replace(language, '_', '-');
    if (std::ranges::find(languages, language) == languages.end()) languages.push_back(std::move(language));
  }
  return languages;
}

std::optional<std::string> readProfileFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

std::expected<void, shell::HostError> replaceProfileFile(const std::filesystem::path& file, std::string_view text) {
  std::string temporary = (file.parent_path() / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(shell::HostError{"cannot write " + file.string() + ": " + g_strerror(errno)});
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  const bool complete = written == text.size() && ::fsync(fd) == 0;
  const int error = errno;
  ::close(fd);
  if (!complete || ::rename(temporary.c_str(), file.c_str()) != 0) {
    const int failure = complete ? errno : error;
    (void)::unlink(temporary.c_str());
    return std::unexpected(shell::HostError{"cannot write " + file.string() + ": " + g_strerror(failure)});
  }
  return {};
}

}  // namespace qm::platform::gtk
