// File-system paths as portable code holds them: UTF-8 text in the system's
// own spelling ("C:\Users\..." on Windows, "/home/..." elsewhere). Only the
// platform layer turns them into what the system calls take. Plain text
// keeps std::filesystem, and the locale machinery its conversions drag into
// a static Windows build, out of the shipped executable.
#pragma once

#include <string>
#include <string_view>

namespace qm::text {

#ifdef _WIN32
inline constexpr char preferredPathSeparator = '\\';
inline constexpr std::string_view pathSeparators = "\\/";
#else
inline constexpr char preferredPathSeparator = '/';
inline constexpr std::string_view pathSeparators = "/";
#endif

// The relative name inside folder: one preferred separator between them
// unless folder is empty or already ends in a separator (or, on Windows, is
// a bare drive "C:"), as std::filesystem's operator/ joins a relative name.
[[nodiscard]] std::string joinPath(std::string_view folder, std::string_view name);

// The path without its last part and the separators before it, keeping the
// root ("/", "C:\"): "/opt/q/quillmere" gives "/opt/q", "/quillmere" gives
// "/", and a path of one relative part gives "".
[[nodiscard]] std::string parentPath(std::string_view path);

}  // namespace qm::text
