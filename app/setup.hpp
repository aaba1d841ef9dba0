// The client's setup step: the main window, then the update task.
#pragma once

#include <expected>
#include <functional>

#include "shell/application.hpp"

namespace qm::app {

// Creates the main window and, once it exists, starts the update task with
// startUpdates. A window that cannot be created fails the setup, and no
// update task starts.
[[nodiscard]] std::expected<void, shell::SetupError> setUpClient(
    const shell::ApplicationHandle& app, const std::function<void(const shell::ApplicationHandle&)>& startUpdates);

}  // namespace qm::app
