#include "text/file_path.hpp"

namespace qm::text {
namespace {

bool isSeparator(char c) { return pathSeparators.find(c) != std::string_view::npos; }

// Length of a Windows drive prefix ("C:"), 0 elsewhere.
std::size_t driveLength(std::string_view path) {
  if constexpr (preferredPathSeparator == '\\') {
    const bool letter = path.size() >= 2 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (letter && path[1] == ':') return 2;
  }
  return 0;
}

// Length of the root: the drive, then every separator that follows it.
std::size_t rootLength(std::string_view path) {
  std::size_t end = driveLength(path);
  while (end < path.size() && isSeparator(path[end])) ++end;
  return end;
}

}  // namespace

std::string joinPath(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  const bool bareDrive = !folder.empty() && driveLength(folder) == folder.size();
  if (!folder.empty() && !isSeparator(folder.back()) && !bareDrive) joined += preferredPathSeparator;
  joined += name;
  return joined;
}

std::string parentPath(std::string_view path) {
  const std::size_t root = rootLength(path);
  std::size_t end = path.size();
  while (end > root && !isSeparator(path[end - 1])) --end;
  while (end > root && isSeparator(path[end - 1])) --end;
  // A rooted path keeps its root; a single relative name has no parent.
  return std::string(path.substr(0, end > root ? end : root));
}

}  // namespace qm::text
