// The local content scheme: the embedded assets, read-only, served as
// http://quillmere.localhost/<path> (WebView2) or quillmere://localhost/<path>
// (WebKitGTK).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

#include "webhost/permission_gate.hpp"

namespace qm::webhost {

// The asset at a path that begins with "/", or nothing.
using AssetLookup = std::function<std::optional<std::span<const std::uint8_t>>(std::string_view path)>;

// True when url is a page or resource of the local content scheme's origin.
[[nodiscard]] bool isLocalContentUrl(std::string_view url);

// GET and HEAD of an embedded asset answer 200 with its bytes (HEAD without
// them); an unknown path 404; any other method 405.
[[nodiscard]] SchemeResponse answerLocalContentRequest(const SchemeRequest& request, const AssetLookup& findAsset);

}  // namespace qm::webhost
