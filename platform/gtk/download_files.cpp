/*
 * Finds the download folder and manages a download's file from its temporary name to its final
 * one. downloadFolder reads the user's directory settings through userDirsDownloadFolder and falls
 * back to a fixed folder name. PartialDownload::create picks a hidden name and reserves the
 * engine's writing name; the caller then reports created() once the file exists, and commit moves
 * it to the first free name. An empty temporary_ means nothing is held, and created_ says whether
 * the temporary file may be moved or removed, so discard and the destructor can run at any point.
 */
#include "platform/gtk/download_files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

#include "platform/gtk/gobject_ptr.hpp"
#include "shell/download_name.hpp"

namespace qm::platform::gtk {

namespace {

std::string systemError(std::string_view what, const std::filesystem::path& path, int error) {
  return std::string(what) + " " + path.string() + ": " + g_strerror(error);
}

}  // namespace

// Reads line by line, and the last valid entry wins; a malformed line leaves an earlier result
// alone. With home /home/u, the value "$HOME/Files/" gives /home/u/Files.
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
      // Only a slash or the closing quote may follow, so a longer variable name such as $HOMEDIR
      // is not taken for $HOME.
      if (!rest.empty() && rest.front() != '/' && rest.front() != '"') continue;
    } else if (!rest.starts_with('/')) {
      continue;  // only the two forms xdg-user-dirs writes are meaningful
    }
    std::string value;
    bool closed = false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      // A backslash makes the next character literal, so an escaped quote does not end the value.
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
    // Leading slashes have to go before the join, because appending an absolute path to home would
    // replace home. "$HOME/" becomes empty this way and counts as the home folder.
    if (relativeToHome) {
      while (!value.empty() && value.front() == '/') value.erase(0, 1);
      if (value.empty()) {
        found.reset();  // the home folder itself: switched off
        continue;
      }
      found = home / value;
    } else {
      found = std::filesystem::path(value);
      // The absolute form can name the home folder too; normalising both sides matches spellings
      // such as /home/./u, without looking at the disk.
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
    // An entry that is missing, malformed or switched off gives nothing, and all three end at the
    // fallback below.
    if (auto folder = userDirsDownloadFolder(text.str(), homeFolder)) return *folder;
  }
  return homeFolder / "Downloads";
}

std::string numberedTwin(std::string_view name, unsigned n) {
  const std::size_t at = shell::fileExtensionStart(name);
  return std::string(name.substr(0, at)) + " (" + std::to_string(n) + ")" + std::string(name.substr(at));
}

std::expected<PartialDownload, shell::HostError> PartialDownload::create(const std::filesystem::path& folder,
                                                                         std::string_view safeName) {
  if (g_mkdir_with_parents(folder.c_str(), 0777) != 0) {
    return std::unexpected(shell::HostError{systemError("cannot create the download folder", folder, errno)});
  }
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  // The array size counts the ending zero: 37 with 36 usable characters, so the highest index is
  // 35.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof letters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (int i = 0; i < 8; ++i) suffix += letters[pick(random)];
    std::filesystem::path temporary = folder / ("." + std::string(safeName) + "." + suffix + ".part");
    struct stat entry{};
    // lstat does not follow links, so even a dangling symbolic link counts as a name in use and
    // leads to a new suffix.
    if (::lstat(temporary.c_str(), &entry) == 0) continue;
    if (errno != ENOENT) return std::unexpected(shell::HostError{systemError("cannot look at", temporary, errno)});
    const std::filesystem::path writing = engineWritingPath(temporary);
    // O_EXCL makes this a reservation: if the name was taken in the meantime, the call fails with
    // EEXIST and another suffix is tried.
    const int reserved = ::open(writing.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (reserved < 0) {
      if (errno == EEXIST) continue;
      return std::unexpected(shell::HostError{systemError("cannot create", writing, errno)});
    }
    ::close(reserved);
    // Only the writing name exists on disk at this point. created_ stays false, so discard will
    // not touch the temporary name until created() is called.
    return PartialDownload(folder, std::string(safeName), std::move(temporary));
  }
  return std::unexpected(shell::HostError{"no free temporary name in " + folder.string()});
}

// A moved-from path need not be empty, so exchange clears it explicitly; otherwise the source's
// destructor could remove files that now belong to the new object.
PartialDownload::PartialDownload(PartialDownload&& other) noexcept
    : folder_(std::move(other.folder_)),
      name_(std::move(other.name_)),
      temporary_(std::exchange(other.temporary_, {})),
      created_(std::exchange(other.created_, false)) {}

PartialDownload& PartialDownload::operator=(PartialDownload&& other) noexcept {
  if (this != &other) {
    // The download held so far is removed first, since its path is about to be overwritten. The
    // self-assignment check keeps this from deleting the very file being moved.
    discard();
    folder_ = std::move(other.folder_);
    name_ = std::move(other.name_);
    temporary_ = std::exchange(other.temporary_, {});
    created_ = std::exchange(other.created_, false);
  }
  return *this;
}

PartialDownload::~PartialDownload() { discard(); }

std::filesystem::path PartialDownload::engineWritingPath(const std::filesystem::path& temporary) {
  return std::filesystem::path(temporary.string() + ".wkdownload");
}

void PartialDownload::removeEngineNames() const {
  const std::string writing = engineWritingPath(temporary_).string();
  (void)::unlink(writing.c_str());
  (void)::unlink((writing + "~").c_str());
}

void PartialDownload::discard() {
  // An entry that is not ours (one that made the writer's creation fail)
  // is left alone.
  if (!temporary_.empty()) {
    if (created_) (void)::unlink(temporary_.c_str());
    // Not tied to created_, because create() has already put a file under the writing name.
    removeEngineNames();
  }
  temporary_.clear();
  created_ = false;
}

std::expected<std::filesystem::path, shell::HostError> PartialDownload::commit() {
  if (temporary_.empty() || !created_) return std::unexpected(shell::HostError{"the download has no file"});
  // With n at 0 the plain name is tried, then the twins: report.pdf, report (1).pdf, report
  // (2).pdf, up to 9999.
  for (unsigned n = 0; n < 10000; ++n) {
    const std::filesystem::path target = folder_ / (n == 0 ? name_ : numberedTwin(name_, n));
    // RENAME_NOREPLACE fails rather than replace a file that exists; a file
    // system without it gets link + unlink, which never replaces either.
    if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      removeEngineNames();
      // The file now lives under its final name; clearing the path keeps the destructor from
      // removing anything.
      temporary_.clear();
      created_ = false;
      return target;
    }
    int error = errno;
    if (error == EINVAL || error == ENOSYS) {
      if (::link(temporary_.c_str(), target.c_str()) == 0) {
        (void)::unlink(temporary_.c_str());
        removeEngineNames();
        temporary_.clear();
        created_ = false;
        return target;
      }
      // The failure of link decides from here on: EEXIST moves on to the next twin, just as it
      // does for the rename.
      error = errno;
    }
    // Other errors would not go away with another name, so the loop stops. The object still holds
    // the temporary file, which discard or the destructor removes.
    if (error != EEXIST)
      return std::unexpected(shell::HostError{systemError("cannot move the download to", target, error)});
  }
  return std::unexpected(shell::HostError{"no free name for " + name_ + " in " + folder_.string()});
}

}  // namespace qm::platform::gtk
