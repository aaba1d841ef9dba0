// What becomes of a page's permission request: which origin asks, whether
// the user is asked, and what the prompt says. Needs no display.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/gtk/permission_store.hpp"

namespace qm::platform::gtk {

// The origin (scheme://host[:port]) of a page of the service: an http or
// https URL whose host is one of the service's hosts. Nothing for any other
// page, which is never asked about.
[[nodiscard]] std::optional<std::string> serviceOrigin(std::string_view pageUrl,
                                                       std::span<const std::string> serviceHosts);

enum class PermissionVerdict { allow, deny, ask };

// A request for all of the permissions at once (camera and microphone come
// together): denied without asking for any origin but the service's, for
// nothing, or when one of them was denied before; allowed when every one was
// allowed before; otherwise the user is asked.
[[nodiscard]] PermissionVerdict decidePermission(const PermissionStore& store, const std::optional<std::string>& origin,
                                                 std::span<const Permission> permissions);

// "<origin> wants to show notifications", "... use your camera and
// microphone", "... know your location", "... read your clipboard".
[[nodiscard]] std::string permissionPromptText(std::string_view origin, std::span<const Permission> permissions);

}  // namespace qm::platform::gtk
