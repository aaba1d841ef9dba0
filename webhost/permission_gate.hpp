// The permission gate: every page message passes it before anything runs.
//
// Wiring (main thread):
//   PermissionGate gate(config.permissionSet, app.pageBridgeKey());
//   onPageMessage = [&](text, url) -> std::optional<std::string> {
//     auto reply = gate.receivePageMessage(text, url, "main");
//     if (!reply) return std::nullopt;      // dropped: no reply at all
//     return replyScript(*reply);           // run it in the sending page
//   };
//   onSchemeRequest = [&](request) { return gate.answerSchemeRequest(request, "main", webviewStillExists); };
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "webhost/page_message.hpp"
#include "webhost/permission_set.hpp"

namespace qm::webhost {

// Fetches the data of an open data channel; exempt from the permission set.
inline constexpr std::string_view channelFetchCommand = "plugin:channel|fetch";

// Header names of the message scheme.
inline constexpr std::string_view callbackHeader = "Quillmere-Callback";
inline constexpr std::string_view errorHeader = "Quillmere-Error";
inline constexpr std::string_view keyHeader = "Quillmere-Bridge-Key";
inline constexpr std::string_view responseKindHeader = "Quillmere-Response";  // "ok" or "error"

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A request of a page to the message scheme, as the web view hands it over.
struct SchemeRequest {
  std::string method;
  std::string url;
  HttpHeaders headers;  // names in any case; Origin gives the sending page
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  int status = 200;
  HttpHeaders headers;
  std::vector<std::uint8_t> body;
};

class PermissionGate {
 public:
  // Gets one line (without its line break) for each dropped message.
  using DiagnosticSink = std::function<void(std::string_view line)>;

  PermissionGate(PermissionSet permissions, std::string pageBridgeKey, DiagnosticSink diagnostics);

  // The gate's decision for one message from the page at sourceUrl, shown in
  // the window labelled windowLabel: nothing when the message is dropped (its
  // key is missing or wrong), otherwise the reply.
  [[nodiscard]] std::optional<Reply> decide(const PageMessage& message, std::string_view sourceUrl,
                                            std::string_view windowLabel) const;

  // A message of the page-message channel: JSON text {command, callback,
  // error, payload, key, options}. Nothing when it is dropped, also when it
  // is not such a message.
  [[nodiscard]] std::optional<PageReply> receivePageMessage(std::string_view text, std::string_view sourceUrl,
                                                            std::string_view windowLabel) const;

  // A request to the message scheme. POST runs the gate (the command key is
  // the URL's path, the sending page its Origin header); the answer carries
  // the reply with its kind in the response-kind header, or no kind header
  // (status 403) when the message was dropped. OPTIONS answers 200 and
  // nothing; any other method 405. webviewExists false: the web view that
  // sent a POST is gone, answered with 500.
  [[nodiscard]] SchemeResponse answerSchemeRequest(const SchemeRequest& request, std::string_view windowLabel,
                                                   bool webviewExists) const;

 private:
  [[nodiscard]] bool keyMatches(const std::optional<std::string>& received) const;

  PermissionSet permissions_;
  std::string pageBridgeKey_;
  DiagnosticSink diagnostics_;
};

}  // namespace qm::webhost
