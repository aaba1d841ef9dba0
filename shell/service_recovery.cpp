#include "shell/service_recovery.hpp"

#include "url/url.hpp"
#include "shell/navigation_rule.hpp"

namespace qm::shell {

std::chrono::seconds retryPause(unsigned failures) {
  if (failures == 0) return std::chrono::seconds{0};
  if (failures >= 6) return std::chrono::seconds{60};  // 2^6 s would pass a minute
  return std::chrono::seconds{1LL << failures};
}

std::optional<std::string> ServiceRecovery::topLevelLoadFailed(std::string_view url,
                                                               std::optional<UnreachableReason> reason) {
  if (!reason) return std::nullopt;
  const auto parsed = url::Url::parse(url);
  if (!parsed || navigationRule(*parsed, settings_.serviceHosts) != NavigationDecision::allow) return std::nullopt;
  // The rule keeps only http and https pages of the service in the window,
  // so the page that failed is always one to load again.
  target_ = parsed->href();
  ++failures_;
  return offlinePageHtml({.appName = settings_.appName,
                          .host = std::string(parsed->hostname()),
                          .reason = *reason,
                          .retryIn = retryPause(),
                          .pageMessageChannel = pageMessageChannel_});
}

void ServiceRecovery::pageCommitted() {
  target_.reset();
  failures_ = 0;
}

bool ServiceRecovery::isRetryRequest(std::string_view pageMessage) const {
  return offline() && pageMessage == offlineRetryMessage;
}

}  // namespace qm::shell
