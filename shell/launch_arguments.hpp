#pragma once

#include <string>
#include <vector>

namespace qm::shell {

// The process's command-line arguments, program path first, kept in the state
// store for the update subsystem. Nothing interprets them.
struct LaunchArguments {
  std::vector<std::string> arguments;
};

}  // namespace qm::shell
