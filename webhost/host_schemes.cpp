#include "webhost/host_schemes.hpp"

#include <string>

#include "webhost/text.hpp"

namespace qm::webhost {

bool isLocalOrigin(std::string_view url) {
  const auto colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string scheme = asciiLowercase(url.substr(0, colon));
  for (std::string_view name : hostSchemes) {
    if (scheme == name) return true;
  }
  if (scheme != "http") return false;

  // Only the host decides; the text comes serialised from the web view (a
  // page URL or an Origin header), so no WHATWG clean-up is needed here.
  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  const std::string host = asciiLowercase(authority.substr(0, authority.find(':')));
  for (std::string_view name : hostSchemes) {
    if (host == std::string(name) + ".localhost") return true;
  }
  return false;
}

}  // namespace qm::webhost
