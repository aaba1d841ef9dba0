// Small files a feature keeps in the per-user profile folder, beside the web
// view's own data. Declared here, defined once per platform (platform/posix,
// platform/win32), so portable code reaches them without a system header.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/system.hpp"

namespace qm::sys {

// Where the window host keeps the profile folder named `name` (the
// configuration's identifier): inside Local AppData on Windows, inside
// $XDG_DATA_HOME (when it is an absolute path) or ~/.local/share elsewhere.
// The folder is located, not created: the window host makes it.
[[nodiscard]] std::expected<std::string, SystemError> profileFolderPath(std::string_view name);

// The whole file; nothing when it does not exist. A file larger than
// maxBytes is an error, as is any failure to read it.
[[nodiscard]] std::expected<std::optional<std::string>, SystemError> readSmallFile(const std::string& path,
                                                                                   std::size_t maxBytes);

// Writes contents to a new file beside path (mode 0600 on POSIX), flushes
// it to the disk and renames it over path: a reader finds the old file or all of the new one,
// never a part, even after a crash or a power cut.
[[nodiscard]] std::expected<void, SystemError> replaceFile(const std::string& path, std::string_view contents);

}  // namespace qm::sys
