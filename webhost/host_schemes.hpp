// The host's own URL schemes and the origin decision built on them.
#pragma once

#include <array>
#include <string_view>

namespace qm::webhost {

// Serves the embedded assets; a page loaded from it is local.
inline constexpr std::string_view localContentScheme = "quillmere";
// Carries page messages: POST <base> + encodeURIComponent(command key).
inline constexpr std::string_view messageScheme = "ipc";
inline constexpr std::array<std::string_view, 2> hostSchemes{localContentScheme, messageScheme};

// A page's URL (or an Origin header) is local when one of the host's schemes
// serves it: WebView2 reaches them as http://<scheme>.localhost/ (any port),
// WebKitGTK as the custom scheme <scheme>: itself. Everything else, "null"
// and unparsable text included, is remote.
[[nodiscard]] bool isLocalOrigin(std::string_view url);

}  // namespace qm::webhost
