// Window icons made from the application's RGBA pixels.
#pragma once

#include <expected>
#include <string>

#include "app/window_host.hpp"
#include "platform/win32/window_host_handles.hpp"

namespace qm::win32 {

// An icon with straight (non-premultiplied) alpha from rows of 8-bit RGBA,
// top row first.
[[nodiscard]] std::expected<UniqueIcon, std::string> createIcon(const app::WindowIcon& icon);

}  // namespace qm::win32
