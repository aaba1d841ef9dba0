// The message scheme's HTTP side of the permission gate.
#include <charconv>

#include "url/percent_encoding.hpp"
#include "url/url.hpp"
#include "text/ascii.hpp"
#include "webhost/permission_gate.hpp"

namespace qm::webhost {
namespace {

// Header names match in any letter case and the first match wins. The returned view points into
// headers, which must outlive it.
std::optional<std::string_view> findHeader(const HttpHeaders& headers, std::string_view name) {
  const std::string wanted = text::asciiLower(name);
  for (const auto& [key, value] : headers) {
    if (text::asciiLower(key) == wanted) return value;
  }
  return std::nullopt;
}

// The command key: the URL's path without its "/", percent-decoded.
// "http://ipc.localhost/plugin%3Aapp%7Cname" -> "plugin:app|name"; the same
// for a custom scheme's "ipc://localhost/...".
std::string commandFromUrl(std::string_view url) {
  const auto parsed = url::Url::parse(url);
  // An unparsable URL gives an empty command, which the gate answers as not found once the key has
  // passed.
  if (!parsed) return {};
  std::string_view path = parsed->pathname();
  if (path.starts_with('/')) path.remove_prefix(1);
  return url::percentDecode(path);
}

// Yields 0 when the header is absent, has no leading digits or exceeds 32 bits, since from_chars
// then leaves id alone; "17" gives 17.
std::uint32_t headerId(const HttpHeaders& headers, std::string_view name) {
  const auto text = findHeader(headers, name);
  std::uint32_t id = 0;
  if (text) std::from_chars(text->data(), text->data() + text->size(), id);
  return id;
}

// The body becomes JSON only when it is declared as such and parses; otherwise its bytes are kept
// as a binary value. Parameters are cut off first, so "application/json; charset=utf-8" counts
// too.
nlohmann::json payloadFromBody(const SchemeRequest& request) {
  const std::string type = text::asciiLower(findHeader(request.headers, "Content-Type").value_or(""));
  if (type.substr(0, type.find(';')) == "application/json") {
    auto json = nlohmann::json::parse(request.body.begin(), request.body.end(), nullptr, false);
    if (!json.is_discarded()) return json;
  }
  return nlohmann::json::binary(request.body);
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// Pages of any origin may call the scheme and must be able to read the
// reply's kind; the gate, not the browser's CORS check, decides.
HttpHeaders corsHeaders() {
  return {{"Access-Control-Allow-Origin", "*"}, {"Access-Control-Expose-Headers", std::string(responseKindHeader)}};
}

SchemeResponse textResponse(int status, std::string_view text) {
  SchemeResponse response{status, corsHeaders(), bytesOf(text)};
  response.headers.emplace_back("Content-Type", "text/plain");
  return response;
}

}  // namespace

// Translates the HTTP request into a PageMessage, lets decide judge it and turns the verdict back
// into a response. Unlike the channel route, it leaves options null.
SchemeResponse PermissionGate::answerSchemeRequest(const SchemeRequest& request, std::string_view windowLabel,
                                                   bool webviewExists) const {
  // Browsers send this preflight on their own, without the bridge key, before a cross-origin POST
  // with custom headers, so it is answered ahead of the other checks.
  if (request.method == "OPTIONS") {
    SchemeResponse response{200, corsHeaders(), {}};
    response.headers.emplace_back("Access-Control-Allow-Methods", "POST, OPTIONS");
    response.headers.emplace_back("Access-Control-Allow-Headers", "*");
    return response;
  }
  if (request.method != "POST") return textResponse(405, "only POST and OPTIONS are allowed");
  if (!webviewExists) return textResponse(500, "failed to acquire webview reference");

  PageMessage message;
  message.command = commandFromUrl(request.url);
  if (const auto key = findHeader(request.headers, keyHeader)) message.key = std::string(*key);
  message.callback = headerId(request.headers, callbackHeader);
  message.error = headerId(request.headers, errorHeader);
  message.payload = payloadFromBody(request);

  // A missing Origin is passed as empty text, which counts as remote.
  const auto reply = decide(message, findHeader(request.headers, "Origin").value_or(""), windowLabel);
  // Dropped: no reply. The page's sender runs no callback for an answer
  // without a response kind.
  if (!reply) return SchemeResponse{403, corsHeaders(), {}};

  // Error replies also carry status 200; the kind header tells them from results.
  SchemeResponse response{200, corsHeaders(), {}};
  if (reply->kind == ReplyKind::Result) {
    response.headers.emplace_back("Content-Type", "application/json");
    response.headers.emplace_back(std::string(responseKindHeader), "ok");
    // Invalid UTF-8 in a result is replaced, as strict dumping would throw.
    response.body = bytesOf(reply->data.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  } else {
    response.headers.emplace_back("Content-Type", "text/plain");
    response.headers.emplace_back(std::string(responseKindHeader), "error");
    // Error text goes out bare, without JSON quotes, to fit text/plain.
    response.body = bytesOf(reply->data.is_string() ? reply->data.get<std::string>() : reply->data.dump());
  }
  return response;
}

}  // namespace qm::webhost
