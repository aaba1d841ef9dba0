// The page bridge: the scripts the host adds to every document of a web view,
// run at document creation before the page's own scripts.
//
// What a page gets (in this order):
//   1. window.__QUILLMERE_DESKTOP__ (true, read-only) and the read-only bridge
//      object window.__QUILLMERE__ with an empty plugin table;
//   2. the message sender: the frozen, read-only window.ipc whose postMessage
//      forwards to the host's page-message channel, and bridge.sendMessage,
//      which POSTs each command call to the message scheme and, once that has
//      failed in this document, sends it through window.ipc.postMessage;
//   3. the core: bridge.pattern (deep-frozen {pattern: "brownfield"}),
//      bridge.dispatchMessage, bridge.invoke(command, payload = {}, options)
//      -> Promise, the one-shot callback registry (registerCallback,
//      unregisterCallback, runCallback), bridge.convertFileSrc(path,
//      scheme = "asset") and the event listener table;
//   4. bridge.metadata: {currentWindow: {label}, currentWebview: {windowLabel, label}};
//   5. bridge.plugins.path: {sep: "\\", delimiter: ";"};
//   6. window.__QUILLMERE_EVENT_LISTENERS__.unregisterListener(event, id);
//   7. the drag-region handler for elements marked data-quillmere-drag-region.
//
// The scheme transport's request headers are Quillmere-Callback,
// Quillmere-Error and Quillmere-Bridge-Key; the answer's kind comes in
// Quillmere-Response (see webhost/permission_gate.hpp for the host side).
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace qm::webhost {

struct BridgeError {
  std::string message;
};

struct BridgeScriptOptions {
  std::string pageBridgeKey;
  std::string windowLabel = "main";
  std::string webviewLabel = "main";
  // Base URL of the message scheme; the page appends the URL-encoded command
  // key. WebView2 reaches the host's schemes as http://<scheme>.localhost/; a
  // host that registers "ipc" as a custom scheme passes its own form.
  std::string messageSchemeBase = "http://ipc.localhost/";
  // Property names leading from window to the host's page-message function,
  // which is called with the message text and with its owner as this.
  std::vector<std::string> pageMessageChannel = {"chrome", "webview", "postMessage"};
  // Documents of these hosts (over http or https, on any port) get none of
  // the scripts: the window shows them, but they are not the service.
  std::vector<std::string> hostsWithoutBridge = {};
};

// The scripts in the order they must be added. Every value is written into
// the scripts as a JSON literal, never as raw text. Fails when a value is not
// valid UTF-8 or the channel path is empty.
[[nodiscard]] std::expected<std::vector<std::string>, BridgeError> bridgeScripts(const BridgeScriptOptions& options);

}  // namespace qm::webhost
