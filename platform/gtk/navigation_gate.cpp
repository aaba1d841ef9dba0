#include "platform/gtk/navigation_gate.hpp"

#include <utility>

namespace qm::platform::gtk {

bool NavigationGate::decide(std::string_view target) { return handler_ ? handler_(target) : true; }

Verdict NavigationGate::navigationAction(std::string_view target, bool isRedirect,
                                         std::optional<std::string_view> fetchDestination) {
  // A navigation start is decided when the extension stops its request or at
  // its response: only then does the engine tell the top-level frame apart.
  if (!isRedirect) return Verdict::Proceed;
  if (fetchDestination && *fetchDestination != "document") return Verdict::Proceed;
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
  if (settled && settled->target == uri) return !settled->allowed;
  if (awaiting && awaiting->target == uri) return false;
  if (cancelled) return false;
  // A target the engine cannot load at all (mailto:, tel:, an unknown
  // scheme) or cannot reach fails before it has a response: this is where
  // its navigation is decided.
  return !decide(uri);
}

}  // namespace qm::platform::gtk
