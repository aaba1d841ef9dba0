// The running executable's full path, as the system names it.
#pragma once

#include <expected>
#include <string>

namespace qm::platform::win32 {

// The error is the system's text.
[[nodiscard]] std::expected<std::wstring, std::string> executablePath();

}  // namespace qm::platform::win32
