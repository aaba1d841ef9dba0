// Process entry to process exit: the start-up sequence and the loop handler.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/application.hpp"

namespace qm::app {

struct StartupParts {
  // In registration order: the instance guard first, the update subsystem second.
  std::vector<std::unique_ptr<shell::ShellComponent>> components;
  shell::SetupStep setup;
  std::vector<std::string> arguments;  // program path first
};

// Fixed sentence of the shell::fatal path for a failing event loop or component.
inline constexpr std::string_view runErrorMessage = "error while running application";
inline constexpr std::string_view setupFailedMessage = "Failed to setup app";
inline constexpr std::size_t configThreadStackBytes = 8 * 1024 * 1024;

// Runs the start-up sequence and the event loop. Real window hosts end the
// process inside the loop; with a test host the loop's exit code is returned.
int runApplication(shell::WindowHost& host, StartupParts parts);

// 16 bytes from the system's cryptographic random source as 20 Z85 characters.
[[nodiscard]] std::string makePageBridgeKey();

}  // namespace qm::app
