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

// The callback start-up registers: brings the window labelled "main" forward
// and restores it when minimised. The launch's arguments and working
// directory are not used.
void activateMainWindow(const shell::ApplicationHandle& app, const std::vector<std::string>& arguments,
                        const std::string& workingDirectory);

}  // namespace qm::instance
