#include "platform/gtk/download_gestures.hpp"

#include <algorithm>

namespace qm::platform::gtk {

namespace {

// How long after an input the engine may still report a navigation as the
// gesture's: WebKit carries a gesture into timers it sets up to a second
// later; the rest is slack for a busy machine.
constexpr auto inputReach = std::chrono::seconds(2);
// How long a granted navigation may take to turn into a download.
constexpr auto grantLife = std::chrono::seconds(60);

}  // namespace

void DownloadGestures::userInput(Clock::time_point now) { input_ = now; }

void DownloadGestures::navigationStarted(std::string_view target, bool gesture, Clock::time_point now) {
  std::erase_if(grants_, [now](const Grant& grant) { return now - grant.at > grantLife; });
  if (!gesture || !input_ || now - *input_ > inputReach) return;
  input_.reset();  // one grant per input
  grants_.push_back(Grant{std::string(target), now});
}

bool DownloadGestures::take(std::string_view target, Clock::time_point now) {
  const auto found = std::ranges::find_if(
      grants_, [&](const Grant& grant) { return grant.target == target && now - grant.at <= grantLife; });
  if (found == grants_.end()) return false;
  grants_.erase(found);
  return true;
}

}  // namespace qm::platform::gtk
