// What a window does when the engine's processes behind its page fail: it
// loads the service page again, and when that keeps failing it shows the
// built-in stopped page instead of loading it again and again. The host
// supplies the engine's failure events and the page the window was on.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/service_recovery.hpp"

namespace qm::shell {

// This many failures within crashSpan stop the reloading.
inline constexpr std::size_t crashLimit = 3;
inline constexpr std::chrono::seconds crashSpan{60};

struct CrashRecoveryStep {
  // The page to load: the page the window was on when that is a service
  // page, else the home page.
  std::string url;
  // Set when the failures came too fast: this document is shown instead,
  // and url is loaded only when the user presses its "Try again".
  std::optional<std::string> stoppedPage;
};

class CrashRecovery {
 public:
  using Clock = std::chrono::steady_clock;

  // homeUrl is a service page; settings name the service's hosts and the
  // application.
  CrashRecovery(OfflinePageSettings settings, std::string homeUrl, std::vector<std::string> pageMessageChannel)
      : settings_(std::move(settings)),
        homeUrl_(std::move(homeUrl)),
        pageMessageChannel_(std::move(pageMessageChannel)) {}

  // The page's process failed at `now` while the window was on pageUrl.
  [[nodiscard]] CrashRecoveryStep processFailed(std::string_view pageUrl, Clock::time_point now);

  // The page to load when message is the stopped page's "Try again" while
  // that page is shown; such a message is the host's, never the page
  // bridge's. Nothing otherwise.
  [[nodiscard]] std::optional<std::string> retryRequested(std::string_view message);

 private:
  OfflinePageSettings settings_;
  std::string homeUrl_;
  std::vector<std::string> pageMessageChannel_;
  std::deque<Clock::time_point> failures_;    // within the last crashSpan, oldest first
  std::optional<std::string> stoppedTarget_;  // while the stopped page is shown
};

}  // namespace qm::shell
