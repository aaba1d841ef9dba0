/*
 * Decides what follows when a page process fails or stops responding: load a page again or show
 * the stopped page. Failures are counted in a sliding time span, and unresponsive reports are
 * joined into stretches. stoppedTarget_ ties the parts together: it is set when the stopped page
 * is handed out, and retryRequested gives it back once.
 */
#include "shell/crash_recovery.hpp"

#include <utility>

#include "url/url.hpp"
#include "shell/navigation_rule.hpp"
#include "shell/offline_page.hpp"

namespace qm::shell {

UnresponsiveVerdict pageUnresponsive(std::optional<UnresponsiveStretch> stretch,
                                     std::chrono::steady_clock::time_point now) {
  // A long gap between reports means the page recovered in between, so a new stretch begins. With
  // a threshold T, reports at 0, 0.6T and 1.1T have short gaps and span 1.1T, so the third asks
  // for a reload.
  if (!stretch || now - stretch->last > unresponsiveThreshold) {
    return {.stretch = UnresponsiveStretch{.since = now, .last = now}, .reload = false};
  }
  if (now - stretch->since >= unresponsiveThreshold) return {.stretch = std::nullopt, .reload = true};
  stretch->last = now;
  return {.stretch = stretch, .reload = false};
}

std::string CrashRecovery::pageToLoad(std::string_view pageUrl) const {
  // The navigation rule decides what a service page is, so a failure never
  // loads anything the window would not have let in.
  const auto parsed = url::Url::parse(pageUrl);
  return parsed && navigationRule(*parsed, settings_.serviceHosts) == NavigationDecision::allow ? parsed->href()
                                                                                                : homeUrl_;
}

std::string CrashRecovery::stoppedPage() const {
  return stoppedPageHtml({.appName = settings_.appName, .pageMessageChannel = pageMessageChannel_});
}

CrashRecoveryStep CrashRecovery::processFailed(std::string_view pageUrl, Clock::time_point now) {
  CrashRecoveryStep step;
  step.url = pageToLoad(pageUrl);
  // A new page process, or none: an unresponsive run is over.
  unresponsive_.reset();
  // Added before the old ones are dropped, so front() always has an element to read.
  failures_.push_back(now);
  while (now - failures_.front() >= crashSpan) failures_.pop_front();
  if (failures_.size() < crashLimit) {
    stoppedTarget_.reset();
    return step;
  }
  // The failures stay counted, so a further one soon after a retry can lead straight back to the
  // stopped page.
  stoppedTarget_ = step.url;
  step.stoppedPage = stoppedPage();
  return step;
}

std::optional<CrashRecoveryStep> CrashRecovery::processUnresponsive(std::string_view pageUrl, Clock::time_point now) {
  const auto verdict = pageUnresponsive(unresponsive_, now);
  unresponsive_ = verdict.stretch;
  if (!verdict.reload) return std::nullopt;
  stoppedTarget_.reset();
  return CrashRecoveryStep{.url = pageToLoad(pageUrl), .stoppedPage = std::nullopt};
}

std::string CrashRecovery::stoppedInsteadOf(std::string url) {
  stoppedTarget_ = std::move(url);
  return stoppedPage();
}

std::optional<std::string> CrashRecovery::retryRequested(std::string_view message) {
  // Without a stopped page there is no target, and the message is ignored. The exchange clears the
  // target, so a repeated message does nothing.
  if (!stoppedTarget_ || message != stoppedRetryMessage) return std::nullopt;
  return std::exchange(stoppedTarget_, std::nullopt);
}

}  // namespace qm::shell
