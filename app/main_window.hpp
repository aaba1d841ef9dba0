// The one window of the application, labelled "main": the service's site in
// a web view, kept on the service by the navigation policy.
#pragma once

#include <expected>

#include "shell/application.hpp"

namespace qm::app {

inline constexpr std::string_view mainWindowLabel = "main";
inline constexpr double mainWindowWidth = 1200;
inline constexpr double mainWindowHeight = 800;

// Creates the main window through the window host. Called once, by the
// setup step, on the main thread.
[[nodiscard]] std::expected<shell::WindowId, shell::SetupError> createMainWindow(const shell::ApplicationHandle& app);

}  // namespace qm::app
