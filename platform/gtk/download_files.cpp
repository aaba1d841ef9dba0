#include "platform/gtk/download_files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"

namespace qm::platform::gtk {

namespace {

// File names may have 255 bytes; the temporary name adds a dot, a dot and
// eight random characters and ".part", a twin " (NNNN)".
constexpr std::size_t maxNameBytes = 200;

std::string systemError(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + g_strerror(error);
}

// Cuts valid UTF-8 to at most max bytes without splitting a character.
std::string cutUtf8(std::string_view text, std::size_t max) {
  if (text.size() <= max) return std::string(text);
  std::size_t end = max;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

// Where a twin's number goes: before ".tar.xx" or the last extension.
std::size_t extensionStart(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return name.size();
  const std::string_view stem = name.substr(0, dot);
  if (stem.size() > 4 && g_ascii_strcasecmp(std::string(stem.substr(stem.size() - 4)).c_str(), ".tar") == 0) {
    return dot - 4;
  }
  return dot;
}

}  // namespace

std::optional<std::filesystem::path> userDirsDownloadFolder(std::string_view userDirs,
                                                            const std::filesystem::path& home) {
  std::optional<std::filesystem::path> found;
  std::istringstream lines{std::string(userDirs)};
  for (std::string line; std::getline(lines, line);) {
    std::string_view rest(line);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR";
    if (!rest.starts_with(key)) continue;
    rest.remove_prefix(key.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with('=')) continue;
    rest.remove_prefix(1);
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    if (!rest.starts_with('"')) continue;
    rest.remove_prefix(1);
    bool relativeToHome = false;
    if (rest.starts_with("$HOME")) {
      relativeToHome = true;
      rest.remove_prefix(5);
      if (!rest.empty() && rest.front() != '/' && rest.front() != '"') continue;
    } else if (!rest.starts_with('/')) {
      continue;  // only the two forms xdg-user-dirs writes are meaningful
    }
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      if (rest[i] == '\\' && i + 1 < rest.size()) {
        value += rest[++i];
      } else if (rest[i] == '"') {
        closed = true;
        break;
      } else {
        value += rest[i];
      }
    }
    if (!closed) continue;
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    if (relativeToHome) {
      while (!value.empty() && value.front() == '/') value.erase(0, 1);
      if (value.empty()) {
        found.reset();  // the home folder itself: switched off
        continue;
      }
      found = home / value;
    } else {
      found = std::filesystem::path(value);
      if (found->lexically_normal() == home.lexically_normal()) found.reset();
    }
  }
  return found;
}

std::expected<std::filesystem::path, shell::HostError> downloadFolder(std::optional<std::string_view> xdgConfigHome,
                                                                      std::optional<std::string_view> home) {
  if (!home || home->empty() || home->front() != '/') {
    return std::unexpected(shell::HostError{"no home folder is known for downloads"});
  }
  const std::filesystem::path homeFolder(*home);
  // A relative path in an XDG variable is invalid and is to be ignored.
  const std::filesystem::path configHome = xdgConfigHome && !xdgConfigHome->empty() && xdgConfigHome->front() == '/'
                                               ? std::filesystem::path(*xdgConfigHome)
                                               : homeFolder / ".config";
  std::ifstream file(configHome / "user-dirs.dirs", std::ios::binary);
  if (file) {
    std::ostringstream text;
    text << file.rdbuf();
    if (auto folder = userDirsDownloadFolder(text.str(), homeFolder)) return *folder;
  }
  return homeFolder / "Downloads";
}

std::string safeFileName(std::string_view suggested) {
  GCharPtr valid(g_utf8_make_valid(suggested.data(), static_cast<gssize>(suggested.size())));
  std::string name;
  for (const char* c = valid.get(); *c != '\0'; c = g_utf8_next_char(c)) {
    const gunichar ch = g_utf8_get_char(c);
    if (ch == '/' || ch == '\\' || ch < 0x20 || ch == 0x7F || (ch >= 0x80 && ch < 0xA0) || ch == 0xFFFD) {
      name += '_';
    } else {
      const char* next = g_utf8_next_char(c);
      name.append(c, static_cast<std::size_t>(next - c));
    }
  }
  const auto isSpace = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t start = 0;
  while (start < name.size() && (name[start] == '.' || isSpace(name[start]))) ++start;
  std::size_t end = name.size();
  while (end > start && isSpace(name[end - 1])) --end;
  name = name.substr(start, end - start);
  if (name.size() > maxNameBytes) {
    const std::size_t extension = extensionStart(name);
    const std::string tail = name.size() - extension <= maxNameBytes / 2 ? name.substr(extension) : std::string();
    name = cutUtf8(std::string_view(name).substr(0, tail.empty() ? name.size() : extension),
                   maxNameBytes - tail.size()) +
           tail;
  }
  if (name.empty()) name = "download";
  return name;
}

std::string numberedTwin(std::string_view name, unsigned n) {
  const std::size_t at = extensionStart(name);
  return std::string(name.substr(0, at)) + " (" + std::to_string(n) + ")" + std::string(name.substr(at));
}

std::expected<PartialDownload, shell::HostError> PartialDownload::create(const std::filesystem::path& folder,
                                                                          std::string_view safeName) {
  if (g_mkdir_with_parents(folder.c_str(), 0777) != 0) {
    return std::unexpected(shell::HostError{systemError("cannot create the download folder", folder, errno)});
  }
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += letters[pick(random)];
    std::filesystem::path temporary = folder / ("." + std::string(safeName) + "." + suffix + ".part");
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      return PartialDownload(folder, std::string(safeName), std::move(temporary));
    }
    if (errno != EEXIST) {
      return std::unexpected(shell::HostError{systemError("cannot create", temporary, errno)});
    }
  }
  return std::unexpected(shell::HostError{"no free temporary name in " + folder.string()});
}

PartialDownload::PartialDownload(PartialDownload&& other) noexcept
    : folder_(std::move(other.folder_)), name_(std::move(other.name_)), temporary_(std::exchange(other.temporary_, {})) {}

PartialDownload& PartialDownload::operator=(PartialDownload&& other) noexcept {
  if (this != &other) {
    discard();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    temporary_ = std::exchange(other.temporary_, {});
  }
  return *this;
}

PartialDownload::~PartialDownload() { discard(); }

void PartialDownload::discard() {
  if (temporary_.empty()) return;
  (void)::unlink(temporary_.c_str());
  temporary_.clear();
}

std::expected<std::filesystem::path, shell::HostError> PartialDownload::commit() {
  if (temporary_.empty()) return std::unexpected(shell::HostError{"the download has no file"});
  for (unsigned n = 0; n < 10000; ++n) {
    const std::filesystem::path target = folder_ / (n == 0 ? name_ : numberedTwin(name_, n));
    // RENAME_NOREPLACE fails rather than replace a file that exists; a file
    // system without it gets link + unlink, which never replaces either.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      temporary_.clear();
      return target;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
      if (::link(temporary_.c_str(), target.c_str()) == 0) {
        (void)::unlink(temporary_.c_str());
        temporary_.clear();
        return target;
      }
      error = errno;
    }
    if (error != EEXIST) return std::unexpected(shell::HostError{systemError("cannot move the download to", target, error)});
  }
  return std::unexpected(shell::HostError{"no free name for " + name_ + " in " + folder_.string()});
}

}  // namespace qm::platform::gtk
