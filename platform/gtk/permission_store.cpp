/*
 * Keeps allow and deny answers in a nested map, origin to permission to answer, and mirrors that
 * map to a JSON file. load reads the file and hands its text to parse; remember changes the map,
 * then writes all of it out through serialise. answer and origins look only at the map, never at
 * the file. permissionName and permissionNamed translate between the enum and the file's names, so
 * what serialise writes parse can read back.
 */
#include "platform/gtk/permission_store.hpp"

#include <array>
#include <nlohmann/json.hpp>

#include "shell/profile_files.hpp"

namespace qm::platform::gtk {

namespace {

// Far more than every origin and permission of a real profile; a longer
// file is not one this program wrote, and is not read.
constexpr std::size_t largestStoreBytes = 1024 * 1024;

// permissionNamed searches only this list. A new permission needs an entry here as well as a case
// in permissionName, or its saved answers are dropped at the next load.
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
  const auto text = sys::readSmallFile(file.string(), largestStoreBytes);
  if (!text || !*text) return PermissionStore(std::move(file));
  // parse gets a copy of the path, because the fallback below still needs it when parsing fails.
  auto parsed = parse(**text, file);
  return parsed ? std::move(*parsed) : PermissionStore(std::move(file));
}

std::expected<PermissionStore, shell::HostError> PermissionStore::parse(std::string_view text,
                                                                        std::filesystem::path file) {
  // With exceptions turned off, malformed text yields a discarded value instead of a throw.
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
      // The origin's map entry is created only here, once a value is usable: {"x": {"camera":
      // "ask"}} loads as no origins at all.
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

// An empty result means the user was never asked or gave no answer, which callers must keep apart
// from deny.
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
  // The whole map replaces the file, so entries that parse skipped are gone from it after the
  // first remembered answer.
  if (auto written = sys::replaceFile(file_.string(), serialise()); !written) {
    return std::unexpected(shell::HostError{written.error().message});
  }
  return {};
}

}  // namespace qm::platform::gtk
