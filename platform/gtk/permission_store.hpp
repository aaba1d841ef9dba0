// The user's answers to the service's permission requests, remembered per
// origin and permission in one file of the profile folder. Deleting the
// file forgets every answer. Needs no display.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/window_host.hpp"

namespace qm::platform::gtk {

enum class Permission { notifications, geolocation, camera, microphone, clipboardRead };
enum class Answer { allow, deny };

// The names the file uses: "notifications", "geolocation", "camera",
// "microphone", "clipboard-read".
[[nodiscard]] std::string_view permissionName(Permission permission);
[[nodiscard]] std::optional<Permission> permissionNamed(std::string_view name);

// The file's name in the profile folder.
inline constexpr char permissionFileName[] = "permissions.json";

class PermissionStore {
 public:
  // The answers in the file; a missing file has none. A file that cannot be
  // read or is not what this program writes counts as no answers, so every
  // permission is asked again, and is replaced at the next answer.
  [[nodiscard]] static PermissionStore load(std::filesystem::path file);

  // The file's text: {"<origin>": {"<permission>": "allow"|"deny"}}, entries
  // of unknown permissions or other values are ignored.
  [[nodiscard]] static std::expected<PermissionStore, shell::HostError> parse(std::string_view text,
                                                                              std::filesystem::path file);
  [[nodiscard]] std::string serialise() const;

  [[nodiscard]] std::optional<Answer> answer(std::string_view origin, Permission permission) const;
  // Origins whose answer for the permission is the given one.
  [[nodiscard]] std::vector<std::string> origins(Permission permission, Answer answer) const;

  // Remembers the answer and writes the file at once (a new file beside it,
  // mode 0600, renamed over the old one). The answer counts for this run
  // even when the file cannot be written.
  [[nodiscard]] std::expected<void, shell::HostError> remember(std::string_view origin, Permission permission,
                                                               Answer answer);

 private:
  explicit PermissionStore(std::filesystem::path file) : file_(std::move(file)) {}

  std::filesystem::path file_;
  std::map<std::string, std::map<Permission, Answer>, std::less<>> answers_;
};

}  // namespace qm::platform::gtk
