#include "platform/gtk/permission_store.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace qm::platform::gtk {

namespace {

constexpr std::array permissions{Permission::notifications, Permission::geolocation, Permission::camera,
                                 Permission::microphone, Permission::clipboardRead};

}  // namespace

std::optional<Permission> permissionNamed(std::string_view name) {
  for (Permission permission : permissions) {
    if (permissionName(permission) == name) return permission;
  }
  return std::nullopt;
}

std::string_view permissionName(Permission permission) {
  switch (permission) {
    case Permission::notifications: return "notifications";
    case Permission::geolocation: return "geolocation";
    case Permission::camera: return "camera";
    case Permission::microphone: return "microphone";
    case Permission::clipboardRead: return "clipboard-read";
  }
  return "";
}

PermissionStore PermissionStore::load(std::filesystem::path file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return PermissionStore(std::move(file));
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = parse(text.str(), file);
  return parsed ? std::move(*parsed) : PermissionStore(std::move(file));
}

std::expected<PermissionStore, shell::HostError> PermissionStore::parse(std::string_view text,
                                                                        std::filesystem::path file) {
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (json.is_discarded() || !json.is_object()) {
    return std::unexpected(shell::HostError{"the permission file is not a JSON object"});
  }
  PermissionStore store(std::move(file));
  for (const auto& [origin, entries] : json.items()) {
    if (!entries.is_object()) continue;
    for (const auto& [name, value] : entries.items()) {
      const auto permission = permissionNamed(name);
      if (!permission || !value.is_string()) continue;
      if (value == "allow") store.answers_[origin][*permission] = Answer::allow;
      if (value == "deny") store.answers_[origin][*permission] = Answer::deny;
    }
  }
  return store;
}

std::string PermissionStore::serialise() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  for (const auto& [origin, entries] : answers_) {
    auto& out = json[origin];
    for (const auto& [permission, answer] : entries) {
      out[std::string(permissionName(permission))] = answer == Answer::allow ? "allow" : "deny";
    }
  }
  return json.dump(2) + "\n";
}

std::optional<Answer> PermissionStore::answer(std::string_view origin, Permission permission) const {
  const auto entries = answers_.find(origin);
  if (entries == answers_.end()) return std::nullopt;
  const auto found = entries->second.find(permission);
  if (found == entries->second.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> PermissionStore::origins(Permission permission, Answer answer) const {
  std::vector<std::string> found;
  for (const auto& [origin, entries] : answers_) {
    const auto entry = entries.find(permission);
    if (entry != entries.end() && entry->second == answer) found.push_back(origin);
  }
  return found;
}

std::expected<void, shell::HostError> PermissionStore::remember(std::string_view origin, Permission permission,
                                                                Answer answer) {
  answers_[std::string(origin)][permission] = answer;
  const std::string text = serialise();
  std::string temporary = (file_.parent_path() / ("." + file_.filename().string() + ".XXXXXX")).string();
  const int fd = g_mkstemp_full(temporary.data(), O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) {
    return std::unexpected(shell::HostError{"cannot write " + file_.string() + ": " + g_strerror(errno)});
  }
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
  if (!complete || ::rename(temporary.c_str(), file_.c_str()) != 0) {
    const int failure = complete ? errno : error;
    (void)::unlink(temporary.c_str());
    return std::unexpected(shell::HostError{"cannot write " + file_.string() + ": " + g_strerror(failure)});
  }
  return {};
}

}  // namespace qm::platform::gtk
