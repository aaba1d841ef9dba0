/*
 * Performs a GET and follows its redirects over a transport that handles one exchange at a time.
 * Each hop wraps the caller's sink: a redirect's head is caught and its target stored, while other
 * heads and their body chunks pass through. Once the transport returns, the loop either hands back
 * the final head or checks the target and goes round again. The request headers and the proxy
 * settings are fixed before the first hop; the proxy choice is made anew for each URL.
 */
#include "update/http_client.hpp"

#include <utility>

#include "shell/build_version.hpp"
#include "shell/system.hpp"

namespace qm::update {
namespace {

// Other 3xx codes, such as 300 and 304, are not followed and reach the caller as final responses.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

std::string updaterUserAgent() { return "quillmere-updater/" + std::string(shell::buildVersionText()); }

std::optional<std::string_view> reasonPhrase(int status) {
  // The IANA HTTP Status Code Registry (RFC 9110 and its companions).
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

HttpClient::HttpClient(std::unique_ptr<HttpTransport> transport, EnvironmentLookup environment)
    : transport_(std::move(transport)), environment_(std::move(environment)) {}

std::expected<HttpResponseHead, HttpError> HttpClient::get(const url::Url& url, const HttpHeaders& headers,
                                                           const HttpResponseSink& sink, RedirectScope scope) {
  // withDefaultAccept returns its own list, so the caller's headers stay unchanged. The same list
  // is sent on each hop.
  HttpHeaders request = withDefaultAccept(headers, "*/*");
  request.emplace_back("user-agent", updaterUserAgent());
  // Read once per request, so every hop of one request follows the same rule.
  const ProxyEnvironment proxies = readProxyEnvironment(environment_);

  url::Url current = url;
  // The loop has no end condition of its own; it ends through the returns below.
  for (int redirects = 0;; ++redirects) {
    // Both are set inside the head callback, which can answer only Read or Skip, so the outcome is
    // carried out here and judged after the transport returns. They are fresh for each hop, so an
    // old target cannot be followed twice.
    std::optional<url::Url> next;
    std::optional<HttpError> badLocation;
    const HttpResponseSink hop{[&](const HttpResponseHead& head) {
                                 if (isRedirect(head.status)) {
                                   // A redirect status without a Location header falls through to
                                   // the caller's sink and counts as the final response.
                                   if (const auto location = head.header("location")) {
                                     // A relative Location is resolved against the URL of this
                                     // hop, not the first one: "/b" stays on the current host.
                                     auto target = url::Url::parse(*location, &current);
                                     if (target) {
                                       next = std::move(*target);
                                     } else {
                                       badLocation = HttpError{"invalid redirect location '" + std::string(*location) +
                                                               "': " + target.error().message};
                                     }
                                     // Skipping keeps the redirect's body away from onChunk, which
                                     // is the caller's own function.
                                     return BodyAction::Skip;
                                   }
                                 }
                                 return sink.onHead(head);
                               },
                               sink.onChunk};
    // A redirect can change scheme or host, so the proxy is chosen again for current. The request
    // refers to current, which must not change until this call returns.
    auto head =
        transport_->get({current, request, proxyFor(proxies, current), systemProxyMayApply(proxies, current)}, hop);
    if (!head) return std::unexpected(head.error());
    if (badLocation) return std::unexpected(*badLocation);
    // Any status can come back here, 404 and 500 included; HttpError is kept for failed exchanges
    // and refused redirects.
    if (!next) return head;
    // redirects counts the hops already followed. With a limit of 10, the tenth redirect is
    // followed by an eleventh request, and a redirect in answer to that one fails.
    if (redirects == maxRedirects) {
      return std::unexpected(HttpError{"error following redirect for url (" + current.href() +
                                       "): too many redirects (more than " + std::to_string(maxRedirects) + ")"});
    }
    // The target is checked before anything is sent to it. These checks cover redirects only, not
    // the URL the caller passed in.
    if (next->scheme() != "http" && next->scheme() != "https") {
      return std::unexpected(HttpError{"redirect to a URL that is not http or https: " + next->href()});
    }
    // A plain hop would let anyone on the path answer for the rest.
    if (next->scheme() != "https" && scope == RedirectScope::httpsOnly) {
      return std::unexpected(HttpError{"redirect to a URL that is not https: " + next->href()});
    }
    current = std::move(*next);
  }
}

// The transport is made when the factory is called, not here, so a failure to create it comes back
// from that call.
HttpClientFactory systemHttpClientFactory() {
  return []() -> std::expected<HttpClient, HttpError> {
    auto transport = makeSystemHttpTransport();
    if (!transport) return std::unexpected(transport.error());
    return HttpClient(std::move(*transport), [](const std::string& name) { return sys::environmentVariable(name); });
  };
}

// Names are compared without regard to case, so a caller's "Accept" suppresses the default
// whatever its value.
HttpHeaders withDefaultAccept(HttpHeaders headers, std::string_view accept) {
  for (const auto& [name, value] : headers) {
    if (text::equalsIgnoringAsciiCase(name, "accept")) return headers;
  }
  headers.emplace_back("accept", std::string(accept));
  return headers;
}

}  // namespace qm::update
