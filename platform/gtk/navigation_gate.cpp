#include "platform/gtk/navigation_gate.hpp"

#include <algorithm>
#include <utility>

#include "shell/navigation_rule.hpp"
#include "url/url.hpp"

namespace qm::platform::gtk {

namespace {

// Enough for the main frame's own step among the frames' that came after it.
constexpr std::size_t unattributedKept = 16;

}  // namespace

bool NavigationGate::decide(std::string_view target) { return handler_ ? handler_(target) : true; }

bool NavigationGate::staysInWindow(std::string_view target) const {
  if (hosts_.empty()) return true;
  const auto url = url::Url::parse(target);
  return url && shell::navigationRule(*url, hosts_) == shell::NavigationDecision::allow;
}

Verdict NavigationGate::navigationAction(std::string_view target, bool isRedirect,
                                         std::optional<std::string_view> fetchDestination) {
  // A navigation start is decided when the extension stops its request or at
  // its response: only then does the engine tell the top-level frame apart.
  if (!isRedirect) return Verdict::Proceed;
  if (!fetchDestination) {
    // Whose step this is the engine does not say; the main frame's response
    // or its failed load decides it when it is the document's.
    if (staysInWindow(target)) return Verdict::Proceed;
    unattributed_.emplace_back(target);
    if (unattributed_.size() > unattributedKept) unattributed_.pop_front();
    return Verdict::Cancel;
  }
  if (*fetchDestination != "document") return Verdict::Proceed;
  const bool allowed = decide(target);
  if (allowed) {
    awaitingResponse_ = Decision{std::string(target), true};
    return Verdict::Proceed;
  }
  awaitingResponse_.reset();
  settled_ = Decision{std::string(target), false};
  return Verdict::Cancel;
}

void NavigationGate::requestStopped(std::string_view target) {
  awaitingResponse_.reset();
  (void)decide(target);  // allowed after all or not, the request is gone
}

Verdict NavigationGate::mainFrameResponse(std::string_view uri) {
  bool allowed = false;
  if (awaitingResponse_ && awaitingResponse_->target == uri) {
    allowed = awaitingResponse_->allowed;
  } else {
    allowed = decide(uri);
  }
  awaitingResponse_.reset();
  settled_ = Decision{std::string(uri), allowed};
  return allowed ? Verdict::Proceed : Verdict::Cancel;
}

bool NavigationGate::mainFrameLoadFailed(std::string_view uri, bool cancelled) {
  // A failure ends the navigation: nothing decided for it carries over.
  const auto settled = std::exchange(settled_, std::nullopt);
  const auto awaiting = std::exchange(awaitingResponse_, std::nullopt);
  const auto unattributed = std::exchange(unattributed_, {});
  if (settled && settled->target == uri) return !settled->allowed;
  if (awaiting && awaiting->target == uri) return false;
  if (std::ranges::find(unattributed, uri) != unattributed.end()) {
    // The main frame's own redirect step, cancelled before it was sent.
    (void)decide(uri);
    return true;
  }
  if (cancelled) return false;
  // A target the engine cannot load at all (mailto:, tel:, an unknown
  // scheme) or cannot reach fails before it has a response: this is where
  // its navigation is decided.
  return !decide(uri);
}

}  // namespace qm::platform::gtk
