// What the running instance does when a second launch hands over.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/application.hpp"

namespace qm::instance {

// Runs on the main thread with the sender's arguments (program path first)
// and working directory.
using ActivationCallback =
    std::function<void(const shell::ApplicationHandle& app, const std::vector<std::string>& arguments,
                       const std::string& workingDirectory)>;

// The callback start-up registers: loads the page of the launch's link, when
// this build opens links and the launch is one (shell/deep_link.hpp), then
// brings the window labelled "main" forward and restores it when minimised.
// The working directory is not used.
void activateMainWindow(const shell::ApplicationHandle& app, const std::vector<std::string>& arguments,
                        const std::string& workingDirectory);

}  // namespace qm::instance
