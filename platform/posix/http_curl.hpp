// The HTTP transport of the Linux build, on libcurl.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "update/http_transport.hpp"

namespace qm::platform {

// extraCaFile: tests only, a PEM file of roots to trust in place of the
// system's; the shipped client passes nothing and uses the system store.
[[nodiscard]] std::expected<std::unique_ptr<update::HttpTransport>, update::HttpError> makeCurlTransport(
    std::optional<std::filesystem::path> extraCaFile = std::nullopt);

}  // namespace qm::platform
