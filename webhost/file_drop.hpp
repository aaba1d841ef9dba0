// Files dropped on a WebView2 page: the script that hands them to the host,
// and the shape of the message it sends with them.
//
// The script takes over drags that carry files in every document (see
// scripts/file_drop.js); on a drop it calls
// chrome.webview.postMessageWithAdditionalObjects with the message
// {"type": "quillmere:file-drop", "x": <clientX>, "y": <clientY>} (CSS
// pixels from the web view's top-left corner) and the dropped File objects.
#pragma once

#include <optional>
#include <string_view>

namespace qm::webhost {

// The script, to be added to every document before the page's own scripts.
[[nodiscard]] std::string_view fileDropScript();

struct DropPoint {
  double x = 0;
  double y = 0;
};

// The drop position when `messageJson` (a web message as JSON) is the
// script's drop message: an object of exactly those three members with
// finite numbers. Nothing for any other message.
[[nodiscard]] std::optional<DropPoint> fileDropPoint(std::string_view messageJson);

}  // namespace qm::webhost
