// Window icons made from the application's RGBA pixels.
#pragma once

#include <expected>
#include <string>

#include "platform/win32_common/handles.hpp"
#include "shell/window_host.hpp"

namespace qm::platform::win32 {

// An icon with straight (non-premultiplied) alpha from rows of 8-bit RGBA,
// top row first.
[[nodiscard]] std::expected<UniqueIcon, std::string> createIcon(const shell::WindowIcon& icon);

}  // namespace qm::platform::win32
