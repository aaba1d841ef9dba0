// One HTTP exchange on the wire, as the operating system's HTTP library
// performs it. Implemented in platform/ (libcurl, WinHTTP); the redirect,
// proxy and header policy around it lives in update/http_client.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "url/url.hpp"
#include "text/ascii.hpp"

namespace qm::update {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpError {
  std::string message;
};

// A Content-Length value (RFC 9110 section 8.6) as the updater reads it: an
// optional "+", then one or more digits that fit 64 bits; every byte a
// visible ASCII character or a tab. Anything else is no content length.
[[nodiscard]] inline std::optional<std::uint64_t> parseContentLength(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return std::nullopt;
  }
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t length = 0;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (length > (max - digit) / 10) return std::nullopt;
    length = length * 10 + digit;
  }
  return length;
}

struct HttpResponseHead {
  int status = 0;
  HttpHeaders headers;  // as received, in order

  // The first header of that name, compared without regard to ASCII case.
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
      if (text::equalsIgnoringAsciiCase(key, name)) return std::string_view(value);
    }
    return std::nullopt;
  }

  // The announced body length, if the first Content-Length header is one.
  [[nodiscard]] std::optional<std::uint64_t> contentLength() const {
    const auto value = header("content-length");
    return value ? parseContentLength(*value) : std::nullopt;
  }
};

enum class BodyAction { Read, Skip };

// Called on the requesting thread: the head once, then each body chunk in
// arrival order (only when the head asked to read it). Skip from a chunk
// ends the transfer there: the rest of the body is not read, and that is
// not an error.
struct HttpResponseSink {
  std::function<BodyAction(const HttpResponseHead&)> onHead;
  std::function<BodyAction(std::span<const std::uint8_t>)> onChunk;
};

struct HttpTransportRequest {
  const url::Url& url;
  const HttpHeaders& headers;  // complete: the transport adds none of its own
  std::string proxy;           // proxy URL, or empty for a direct connection
  // With no proxy URL: the system's own proxy configuration may carry the
  // request (systemProxyMayApply). Windows honours it; elsewhere the
  // environment is the system's configuration, so the request goes direct.
  bool systemProxy = false;
};

// GET without following redirects, over HTTP/1.1 (ALPN offers only
// "http/1.1"), TLS 1.2 or 1.3 with certificate and host-name checks, no
// content coding, no timeouts. Fails on connection, TLS or proxy errors and
// on a body that ends early; a skipped body is not an error.
class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  [[nodiscard]] virtual std::expected<HttpResponseHead, HttpError> get(const HttpTransportRequest& request,
                                                                       const HttpResponseSink& sink) = 0;
};

// The operating system's transport (platform/posix/http_curl.cpp,
// platform/win32/http_winhttp.cpp), trusting the system's roots.
[[nodiscard]] std::expected<std::unique_ptr<HttpTransport>, HttpError> makeSystemHttpTransport();

}  // namespace qm::update
