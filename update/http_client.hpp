// The updater's HTTP client: a platform transport plus the fixed request
// policy (User-Agent, Accept default, environment proxies, redirects).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "update/http_transport.hpp"
#include "update/proxy_rule.hpp"

namespace qm::update {

inline constexpr int maxRedirects = 10;

// "quillmere-updater/" + the running version.
[[nodiscard]] std::string updaterUserAgent();

// The standard reason phrase of a status code, or nothing for a code
// without one.
[[nodiscard]] std::optional<std::string_view> reasonPhrase(int status);

// Where a redirect may lead: https only, or plain http too (only with the
// updater's dangerousInsecureTransportProtocol setting). Any other scheme is
// never followed.
enum class RedirectScope { httpsOnly, httpAllowed };

[[nodiscard]] constexpr RedirectScope redirectScope(bool dangerousInsecureTransportProtocol) {
  return dangerousInsecureTransportProtocol ? RedirectScope::httpAllowed : RedirectScope::httpsOnly;
}

class HttpClient {
 public:
  HttpClient(std::unique_ptr<HttpTransport> transport, EnvironmentLookup environment);

  // GET url with the extra headers (plus User-Agent, and Accept: */* unless
  // an Accept header is among them). 301, 302, 303, 307 and 308 answers
  // with a Location are followed, at most maxRedirects in a row, to the
  // schemes scope allows; the sink sees only the final response.
  [[nodiscard]] std::expected<HttpResponseHead, HttpError> get(const url::Url& url, const HttpHeaders& headers,
                                                               const HttpResponseSink& sink, RedirectScope scope);

 private:
  std::unique_ptr<HttpTransport> transport_;
  EnvironmentLookup environment_;
};

// Builds a fresh client per request: nothing is shared between attempts.
using HttpClientFactory = std::function<std::expected<HttpClient, HttpError>()>;

// The system transport with the process's environment.
[[nodiscard]] HttpClientFactory systemHttpClientFactory();

// The extra headers plus "accept: <value>" unless an Accept header is
// already among them.
[[nodiscard]] HttpHeaders withDefaultAccept(HttpHeaders headers, std::string_view accept);

}  // namespace qm::update
