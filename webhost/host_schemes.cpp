#include "webhost/host_schemes.hpp"

#include <string>

#include "url/url.hpp"

namespace qm::webhost {

bool isLocalOrigin(std::string_view url) {
  const auto parsed = url::Url::parse(url);
  if (!parsed) return false;
  // The origin only: user name, password, path, query and fragment do not
  // matter, but a port does. Another port is another server, which anyone
  // on this machine may run.
  if (!parsed->port().empty()) return false;
  const std::string_view scheme = parsed->scheme();
  for (std::string_view name : hostSchemes) {
    if (scheme == name) return parsed->hasHost() && parsed->hostname() == "localhost";
  }
  if (scheme != "http") return false;
  for (std::string_view name : hostSchemes) {
    if (parsed->hostname() == std::string(name) + ".localhost") return true;
  }
  return false;
}

}  // namespace qm::webhost
