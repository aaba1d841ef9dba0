// What the Linux client's windows and its web process extension share.
#pragma once

namespace qm::platform::gtk::web_process {

// The extension's folder beside the client's executable, and its file.
inline constexpr char folderName[] = "quillmere-web-process";
inline constexpr char moduleName[] = "libquillmere-web-process.so";

// Sent to the web view, with the target as a string parameter, when the
// extension has stopped a top-level request before it was sent.
inline constexpr char requestStoppedMessage[] = "quillmere.navigation-request-stopped";

// Sent to the web view, with a boolean parameter, each time the user presses
// a key or a button in a document: true when the document is a frame of
// another origin than the top-level page's, or lies below one.
inline constexpr char userInputMessage[] = "quillmere.user-input";

// What a stopped request is pointed at instead: a scheme no engine loads, so
// the navigation fails at once and the window keeps its page.
inline constexpr char stoppedRequestUri[] = "quillmere-stopped:";

}  // namespace qm::platform::gtk::web_process
