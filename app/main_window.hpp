// The one window of the application, labelled "main": the service's site in
// a web view, kept on the service by the navigation policy.
#pragma once

#include <expected>

#include "shell/application.hpp"
#include "webhost/badge.hpp"

namespace qm::app {

inline constexpr std::string_view mainWindowLabel = "main";
inline constexpr double mainWindowWidth = 1200;
inline constexpr double mainWindowHeight = 800;

// Creates the main window through the window host. Called once, by the
// setup step, on the main thread.
[[nodiscard]] std::expected<shell::WindowId, shell::SetupError> createMainWindow(const shell::ApplicationHandle& app);

// The badge feature: shows the badge a page message from sourceUrl set, on
// the main window, when that page is one of the service's; any other sender
// changes nothing.
void showPageBadge(shell::WindowHost& host, const webhost::Badge& badge, std::string_view sourceUrl);

}  // namespace qm::app
