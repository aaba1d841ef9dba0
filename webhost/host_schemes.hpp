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

// A page's URL (or an Origin header) is local when its origin is exactly one
// the host's schemes serve: http://<scheme>.localhost (WebView2) or
// <scheme>://localhost (WebKitGTK's custom schemes), each without a port.
// Everything else, "null", another port and unparsable text included, is
// remote.
[[nodiscard]] bool isLocalOrigin(std::string_view url);

}  // namespace qm::webhost
