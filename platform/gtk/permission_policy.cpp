/*
 * Works out which origin a page's request counts for, what the remembered answers make of it and
 * how the question to the user reads. The origin from serviceOrigin() goes into
 * decidePermission(), which takes a missing one as a denial. Nothing is kept between calls, and
 * the store is only read.
 */
#include "platform/gtk/permission_policy.hpp"

#include <vector>

#include "url/url.hpp"
#include "shell/navigation_rule.hpp"

namespace qm::platform::gtk {

std::optional<std::string> serviceOrigin(std::string_view pageUrl, std::span<const std::string> serviceHosts) {
  const auto url = url::Url::parse(pageUrl);
  // Other schemes are turned away before the host is looked at, whatever navigationRule() would
  // say of them.
  if (!url || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  if (shell::navigationRule(*url, serviceHosts) != shell::NavigationDecision::allow) return std::nullopt;
  return std::string(url->scheme()) + "://" + url->host();
}

PermissionVerdict decidePermission(const PermissionStore& store, const std::optional<std::string>& origin,
                                   std::span<const Permission> permissions) {
  if (!origin || permissions.empty()) return PermissionVerdict::deny;
  bool allAllowed = true;
  for (Permission permission : permissions) {
    const auto answer = store.answer(*origin, permission);
    // One denial settles the whole request, even after a permission that has no answer yet.
    if (answer == Answer::deny) return PermissionVerdict::deny;
    allAllowed = allAllowed && answer == Answer::allow;
  }
  // With camera allowed and microphone not yet answered, allAllowed is false and the user is asked
  // about both.
  return allAllowed ? PermissionVerdict::allow : PermissionVerdict::ask;
}

std::string permissionPromptText(std::string_view origin, std::span<const Permission> permissions) {
  std::string text = std::string(origin) + " wants to ";
  const auto has = [&](Permission wanted) {
    for (Permission permission : permissions) {
      if (permission == wanted) return true;
    }
    return false;
  };
  std::vector<std::string> parts;
  if (has(Permission::notifications)) parts.emplace_back("show notifications");
  if (has(Permission::geolocation)) parts.emplace_back("know your location");
  if (has(Permission::camera) && has(Permission::microphone)) {
    parts.emplace_back("use your camera and microphone");
  } else if (has(Permission::camera)) {
    parts.emplace_back("use your camera");
  } else if (has(Permission::microphone)) {
    parts.emplace_back("use your microphone");
  }
  if (has(Permission::clipboardRead)) parts.emplace_back("read your clipboard");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The last part is joined with "and", those before it with commas: two parts give "a and b",
    // three give "a, b and c".
    if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
    text += parts[i];
  }
  return text;
}

}  // namespace qm::platform::gtk
