#include "platform/gtk/download_source.hpp"

#include <utility>

#include "shell/navigation_rule.hpp"
#include "url/url.hpp"

namespace qm::platform::gtk {

namespace {

// A blob: address is its maker's origin followed by an identifier.
std::optional<url::Url> madeBy(const url::Url& blob) {
  auto inner = url::Url::parse(blob.pathname());
  if (!inner) return std::nullopt;
  return std::move(*inner);
}

}  // namespace

bool serviceAddress(std::string_view address, std::span<const std::string> serviceHosts) {
  if (serviceHosts.empty()) return true;
  const auto url = url::Url::parse(address);
  if (!url) return false;
  if (url->scheme() == "blob") {
    const auto maker = madeBy(*url);
    return maker && shell::navigationRule(*maker, serviceHosts) == shell::NavigationDecision::allow;
  }
  return shell::navigationRule(*url, serviceHosts) == shell::NavigationDecision::allow;
}

bool serviceDownload(std::string_view address, std::optional<std::string_view> fetchSite,
                     std::span<const std::string> serviceHosts) {
  if (serviceHosts.empty()) return true;
  if (!serviceAddress(address, serviceHosts)) return false;
  const auto url = url::Url::parse(address);
  if (url->scheme() == "blob") return true;
  // "same-origin": the document that asked has the address's origin; "none":
  // no document asked (the window's own load). A missing header means an
  // address that is not potentially trustworthy, where nothing tells.
  return fetchSite && (*fetchSite == "same-origin" || *fetchSite == "none");
}

}  // namespace qm::platform::gtk
