// Which proxy an update request goes through, decided from the environment
// by one fixed rule so no HTTP library's own defaults take part.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.hpp"

namespace qm::update {

using EnvironmentLookup = std::function<std::optional<std::string>(const std::string&)>;

struct ProxyEnvironment {
  std::optional<std::string> http;   // HTTP_PROXY, else ALL_PROXY
  std::optional<std::string> https;  // HTTPS_PROXY, else ALL_PROXY
  std::string noProxy;               // NO_PROXY
  bool refused = false;              // REQUEST_METHOD is set: no proxy of any kind
};

// Each variable upper case first, then lower case; an empty value counts as
// unset. While REQUEST_METHOD is set (a CGI context, where HTTP_PROXY may
// come from a request header) no proxy is taken at all.
[[nodiscard]] ProxyEnvironment readProxyEnvironment(const EnvironmentLookup& lookup);

// NO_PROXY: comma-separated entries; "*" matches every host; an IP address
// or CIDR block matches addresses in it; a domain (with or without a leading
// "." or "*.") matches itself and its subdomains.
[[nodiscard]] bool noProxyMatches(std::string_view noProxy, std::string_view host);

// The proxy URL for a request to url, or empty for a direct connection. A
// proxy written without a scheme is taken as http://.
[[nodiscard]] std::string proxyFor(const ProxyEnvironment& environment, const url::Url& url);

// Whether the system's own proxy configuration may carry a request to url
// (on Windows the user's Internet settings, WPAD or a PAC file): only where
// the environment names no proxy for its scheme, NO_PROXY does not except its
// host, and proxies are not refused altogether. The environment always comes
// first.
[[nodiscard]] bool systemProxyMayApply(const ProxyEnvironment& environment, const url::Url& url);

// The proxies of a Windows proxy list (WINHTTP_PROXY_INFO: the user's
// settings, a configuration script's answer) that serve a scheme, to be
// tried in this order: entries are "[<scheme>=][<scheme>://]<server>[:<port>]",
// separated by ";" or white space. Entries "<scheme>=..." for this scheme
// come first, in the list's order, then those without a scheme, which serve
// every scheme; entries for other schemes are left out.
[[nodiscard]] std::vector<std::string> proxyListFor(std::string_view list, std::string_view scheme);

}  // namespace qm::update
