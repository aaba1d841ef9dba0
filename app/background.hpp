// The main window's life in the background: hidden at start with the
// background switch, hidden rather than closed while the notification-area
// icon shows, and brought back by that icon.
#pragma once

#include <expected>

#include "shell/application.hpp"

namespace qm::app {

// Sets the window's background behaviour and keeps, in the application's
// state, whether it is hidden (shell::BackgroundWindow).
void prepareBackgroundWindow(const shell::ApplicationHandle& app, shell::WindowSettings& window);

// The notification-area icon: a click or "Open <name>" brings the main
// window to the front, "Quit" closes it for good, which ends the program
// the way a close does without the feature.
[[nodiscard]] std::expected<void, shell::HostError> addBackgroundIcon(const shell::ApplicationHandle& app);

}  // namespace qm::app
