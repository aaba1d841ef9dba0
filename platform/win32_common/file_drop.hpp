// Files dropped on the main window, as the host hands them to the
// application: from the frame's drop target or from the page.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace qm::platform::win32 {

struct FileDrop {
  std::vector<std::string> paths;  // UTF-8
  POINT position{};                // client coordinates of the top-level window
};

}  // namespace qm::platform::win32
