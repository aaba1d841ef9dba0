// POSIX realisation of shell/profile_files.hpp.
#include "shell/profile_files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace qm::sys {
namespace {

// The error number comes in as a value, so a later call that changes errno cannot alter the
// message.
std::unexpected<SystemError> failure(std::string_view what, const std::string& path, int error) {
  return std::unexpected(SystemError{std::string(what) + " " + path + ": " + std::strerror(error)});
}

// Closes on every path out; the explicit close reports its own error.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int get() const { return fd_; }
  // The member becomes -1 before the result is known, so the destructor never closes the same
  // number again, even after a failed close.
  [[nodiscard]] bool close() { return ::close(std::exchange(fd_, -1)) == 0; }

 private:
  int fd_;
};

std::optional<std::string> homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  // As GLib does when HOME is unset: the password database's entry.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry gives a zero result with found left null, so both are checked. pw_dir
  // points into buffer and is copied before that goes away.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir) {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::expected<std::string, SystemError> profileFolderPath(std::string_view name) {
  // The name must be a single path component: "a/b" or ".." would lead out of the data folder.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return std::unexpected(SystemError{"invalid profile folder name '" + std::string(name) + "'"});
  }
  // A relative path in an XDG variable is invalid and is to be ignored.
  if (const char* dataHome = std::getenv("XDG_DATA_HOME"); dataHome && dataHome[0] == '/') {
    return std::string(dataHome) + "/" + std::string(name);
  }
  const auto home = homeFolder();
  if (!home) return std::unexpected(SystemError{"neither XDG_DATA_HOME nor a home folder is known"});
  return *home + "/.local/share/" + std::string(name);
}

// A missing file is a success holding nullopt, while an empty file gives an empty string.
std::expected<std::optional<std::string>, SystemError> readSmallFile(const std::string& path, std::size_t maxBytes) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) {
    if (errno == ENOENT) return std::optional<std::string>{};
    return failure("cannot open", path, errno);
  }
  struct stat status{};
  if (fstat(file.get(), &status) != 0) return failure("cannot read", path, errno);
  if (!S_ISREG(status.st_mode)) return std::unexpected(SystemError{path + " is not a file"});
  std::string contents;
  char chunk[4096];
  for (;;) {
    const ssize_t got = ::read(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure("cannot read", path, errno);
    }
    if (got == 0) break;
    // contents never grows past maxBytes, so the subtraction cannot wrap. With a limit of 5000, a
    // first chunk of 4096 leaves 904: a second of 904 fits, one of 905 is refused.
    if (static_cast<std::size_t>(got) > maxBytes - contents.size()) {
      return std::unexpected(SystemError{path + " is larger than " + std::to_string(maxBytes) + " bytes"});
    }
    contents.append(chunk, static_cast<std::size_t>(got));
  }
  return std::optional(std::move(contents));
}

// Writes a complete temporary file, then renames it over the path, so a reader finds either the
// old contents or the new, and a failure on the way leaves the old file as it was.
std::expected<void, SystemError> replaceFile(const std::string& path, std::string_view contents) {
  // A name of its own beside the file (mode 0600), so that two writers
  // never write into one temporary file.
  std::string temporary = path + ".XXXXXX";
  // mkostemp fills in the X's in place, so from here on temporary holds the real name that unlink
  // and rename need.
  FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
  if (file.get() < 0) return failure("cannot create", temporary, errno);
  // The caller's errno is read into error before unlink runs and may overwrite it.
  const auto abandon = [&temporary](std::string_view what, int error) {
    ::unlink(temporary.c_str());
    return failure(what, temporary, error);
  };
  std::size_t written = 0;
  while (written < contents.size()) {
    const ssize_t put = ::write(file.get(), contents.data() + written, contents.size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write", errno);
    }
    // A write may take only part of the data; the next round continues after it.
    written += static_cast<std::size_t>(put);
  }
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  if (fsync(file.get()) != 0) return abandon("cannot flush", errno);
  if (!file.close()) return abandon("cannot close", errno);
  if (::rename(temporary.c_str(), path.c_str()) != 0) return abandon("cannot rename", errno);
  return {};
}

}  // namespace qm::sys
