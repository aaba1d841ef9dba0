// The HTTP transport of the Windows build, on WinHTTP.
#pragma once

#include <expected>
#include <memory>

#include "update/http_transport.hpp"

namespace qm::platform {

// Certificates are checked by the Windows chain engine against the system's
// roots, with the host name; nothing relaxes that.
[[nodiscard]] std::expected<std::unique_ptr<update::HttpTransport>, update::HttpError> makeWinHttpTransport();

}  // namespace qm::platform
