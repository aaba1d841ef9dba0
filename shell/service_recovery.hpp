// What a window does when a service page cannot be reached: shows the
// offline page in its place, tries again with a growing pause, and loads the
// page once the service answers. The host supplies the engine's load events,
// its timer and the system's connectivity changes.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/offline_page.hpp"

namespace qm::shell {

struct OfflinePageSettings {
  std::string appName;
  // The service's hosts in the URL parser's canonical form: a page is a
  // service page when the navigation rule lets it stay in the window.
  std::vector<std::string> serviceHosts;
};

// The pause before the next attempt after `failures` failed loads in a row
// (at least one): 2, 4, 8, 16, 32 s, then 60 s from then on.
[[nodiscard]] std::chrono::seconds retryPause(unsigned failures);

class ServiceRecovery {
 public:
  ServiceRecovery(OfflinePageSettings settings, std::vector<std::string> pageMessageChannel)
      : settings_(std::move(settings)), pageMessageChannel_(std::move(pageMessageChannel)) {}

  // A top-level load of url failed; reason is set when the failure was a
  // network one. When url is a service page, the result is the offline page
  // to show in its place, and from then on the window is offline: the host
  // loads retryTarget() after retryPause(), on a connectivity change, or
  // when the page asks to try again. Anything else is left to the engine.
  [[nodiscard]] std::optional<std::string> topLevelLoadFailed(std::string_view url,
                                                              std::optional<UnreachableReason> reason);

  // A top-level page other than the offline page was committed: the service
  // answered (or the user went elsewhere), so nothing is retried any more.
  void pageCommitted();

  [[nodiscard]] bool offline() const { return target_.has_value(); }
  // While offline: the page to load, and the pause before the next attempt.
  [[nodiscard]] const std::string& retryTarget() const { return *target_; }
  [[nodiscard]] std::chrono::seconds retryPause() const { return shell::retryPause(failures_); }

  // true for the offline page's "Try again" message while offline; such a
  // message is the host's, never the page bridge's.
  [[nodiscard]] bool isRetryRequest(std::string_view pageMessage) const;

 private:
  OfflinePageSettings settings_;
  std::vector<std::string> pageMessageChannel_;
  std::optional<std::string> target_;
  unsigned failures_ = 0;
};

}  // namespace qm::shell
