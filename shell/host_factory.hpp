#pragma once

#include <memory>

#include "shell/window_host.hpp"

namespace qm::platform {

// The window host of this build: Win32 + WebView2 on Windows, GTK 3 +
// WebKitGTK 4.1 on Linux. Defined in platform/win32 or platform/gtk.
[[nodiscard]] std::unique_ptr<shell::WindowHost> createWindowHost();

}  // namespace qm::platform
