// The URL Standard's host parser (section 3.5), returning the serialised host.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "url/url.hpp"

namespace qm::url {

// Parses input as the host of a special URL (isOpaque false) or of a
// non-special one, and returns the host serialiser's output: a domain, a
// dotted IPv4 address, "[" IPv6 "]", an opaque host, or the empty host.
[[nodiscard]] std::expected<std::string, UrlError> parseHost(std::string_view input, bool isOpaque);

}  // namespace qm::url
