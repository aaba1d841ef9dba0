#pragma once

#include <string>
#include <vector>

namespace qm::shell {

// The process's command-line arguments, program path first, kept in the state
// store for the update subsystem and, in a build that opens links, for the
// main window's first page (shell/deep_link.hpp reads them).
struct LaunchArguments {
  std::vector<std::string> arguments;
};

}  // namespace qm::shell
