// Which downloads from other hosts the window hands to the system: one per
// gesture of the user's, in the frame that started it.
//
// A frame of another host on a service page (an advertisement, a user's
// content) can start downloads on its own, from nested frames that answer
// as attachments, as many as it likes. Each would open the system's
// browser. WebKitGTK says of each navigation whether it came from a user
// gesture, but not which frame started it or which gesture; the window
// itself sees every press of a button or key on the web view. A navigation
// the engine marks as a gesture's, started while the last input is fresh
// and not yet spent, takes that input's one grant; the download it becomes
// may then be handed over. Anything else is dropped.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform::gtk {

class DownloadGestures {
 public:
  using Clock = std::chrono::steady_clock;

  // The user pressed a mouse button or a key on the web view.
  void userInput(Clock::time_point now);

  // A frame's navigation to target is starting; gesture is the engine's
  // word that a user gesture started it.
  void navigationStarted(std::string_view target, bool gesture, Clock::time_point now);

  // Whether the download that a navigation to target became may be handed
  // to the system. A yes spends the grant.
  [[nodiscard]] bool take(std::string_view target, Clock::time_point now);

 private:
  struct Grant {
    std::string target;
    Clock::time_point at;
  };

  std::optional<Clock::time_point> input_;  // the last input, while its grant is unspent
  std::deque<Grant> grants_;
};

}  // namespace qm::platform::gtk
