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

// A page whose process keeps reporting that it does not answer is loaded
// again once it has been unresponsive this long, counted from the first
// report. The engine repeats the report every few seconds while the page
// stays unresponsive, and a long script or a busy system is as likely a
// cause as a hang: a reload before then would throw away what the user was
// typing on a merely slow machine.
inline constexpr std::chrono::seconds unresponsiveThreshold{30};

// One unbroken run of unresponsive reports: when it began and when the
// latest came. A pause longer than unresponsiveThreshold between two reports
// means the page answered in between, and the next report starts a new run.
struct UnresponsiveStretch {
  std::chrono::steady_clock::time_point since;
  std::chrono::steady_clock::time_point last;
};

struct UnresponsiveVerdict {
  std::optional<UnresponsiveStretch> stretch;  // the run after this report
  bool reload = false;                         // load the page again now
};

// The page reported itself unresponsive at `now`, during `stretch` (nothing
// when no run is under way). The rate of the reports does not matter: only
// how long the run has lasted. A reload ends the run.
[[nodiscard]] UnresponsiveVerdict pageUnresponsive(std::optional<UnresponsiveStretch> stretch,
                                                   std::chrono::steady_clock::time_point now);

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

  // The page's process failed (it ended, or the engine behind it did) at
  // `now` while the window was on pageUrl.
  [[nodiscard]] CrashRecoveryStep processFailed(std::string_view pageUrl, Clock::time_point now);

  // The page's process reported at `now` that it does not answer while the
  // window was on pageUrl: the page to load once it has stayed so for
  // unresponsiveThreshold (pageUnresponsive), else nothing. These reports
  // never count toward crashLimit.
  [[nodiscard]] std::optional<CrashRecoveryStep> processUnresponsive(std::string_view pageUrl, Clock::time_point now);

  // The stopped page for a recovery that could not load url; its "Try
  // again" then loads url (retryRequested).
  [[nodiscard]] std::string stoppedInsteadOf(std::string url);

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
  std::optional<UnresponsiveStretch> unresponsive_;
  [[nodiscard]] std::string pageToLoad(std::string_view pageUrl) const;
  [[nodiscard]] std::string stoppedPage() const;
};

}  // namespace qm::shell
