// Which downloads are the service's own, and so saved: what the engine's
// request for a download says of its address and of who asked for it.
//
// WebKitGTK says neither which frame a download came from nor which frames
// are above it. What the request does say: its Sec-Fetch-Site header
// (sent for every potentially trustworthy address, the service's https and
// loopback included) compares the address with the origin of the document
// that asked, so a frame of another host that nests frames pointing at the
// service's addresses asks "cross-site". A blob: address carries the origin
// of the document that made it, which no other origin can mint.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::platform::gtk {

// Whether the download whose first request was for address, with the
// request's Sec-Fetch-Site header when it had one, was asked for by a page
// of the service for one of the service's addresses. With no hosts every
// download is the service's.
[[nodiscard]] bool serviceDownload(std::string_view address, std::optional<std::string_view> fetchSite,
                                   std::span<const std::string> serviceHosts);

// Whether an address the download reached (after redirects) is still one of
// the service's.
[[nodiscard]] bool serviceAddress(std::string_view address, std::span<const std::string> serviceHosts);

}  // namespace qm::platform::gtk
