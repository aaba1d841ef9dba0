// The main window living on in the background: the switch that starts it
// hidden, the arguments a restarted program gets to come back as it was, and
// the state every thread may read of whether it is hidden now.
#pragma once

#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm::shell {

// Starts the client with its window hidden (start-at-login uses it).
inline constexpr std::string_view backgroundSwitch = "--background";

// True when the arguments (program path first) hold the background switch
// as an argument of its own, not as the link after the link switch
// (shell/deep_link.hpp).
[[nodiscard]] bool startsInBackground(std::span<const std::string> arguments);

// The arguments a restarted program gets (program path excluded): the own
// ones without the background switch, then the switch once when the window
// was hidden, so that the program comes back hidden only if it was. A link
// after the link switch stays as it is, whatever it reads (an update drops
// links before this: update/restart_arguments.hpp).
[[nodiscard]] std::vector<std::string> withBackgroundSwitch(std::span<const std::string> ownArguments,
                                                            bool windowHidden);

// Whether the main window is hidden now. Written on the main thread when
// the window is shown or hidden, read from any thread (the installer that
// restarts the program asks it).
struct BackgroundWindow {
  std::shared_ptr<std::atomic<bool>> hidden = std::make_shared<std::atomic<bool>>(false);
};

}  // namespace qm::shell
