#include "shell/crash_recovery.hpp"

#include <utility>

#include "url/url.hpp"
#include "shell/navigation_rule.hpp"
#include "shell/offline_page.hpp"

namespace qm::shell {

CrashRecoveryStep CrashRecovery::processFailed(std::string_view pageUrl, Clock::time_point now) {
  CrashRecoveryStep step;
  // The navigation rule decides what a service page is, so a failure never
  // loads anything the window would not have let in.
  const auto parsed = url::Url::parse(pageUrl);
  step.url = parsed && navigationRule(*parsed, settings_.serviceHosts) == NavigationDecision::allow ? parsed->href()
                                                                                                    : homeUrl_;
  failures_.push_back(now);
  while (now - failures_.front() >= crashSpan) failures_.pop_front();
  if (failures_.size() < crashLimit) {
    stoppedTarget_.reset();
    return step;
  }
  stoppedTarget_ = step.url;
  step.stoppedPage = stoppedPageHtml({.appName = settings_.appName, .pageMessageChannel = pageMessageChannel_});
  return step;
}

std::optional<std::string> CrashRecovery::retryRequested(std::string_view message) {
  if (!stoppedTarget_ || message != stoppedRetryMessage) return std::nullopt;
  return std::exchange(stoppedTarget_, std::nullopt);
}

}  // namespace qm::shell
