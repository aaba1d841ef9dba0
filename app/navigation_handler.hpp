// The window host's handling of one top-level navigation start of the main
// window.
#pragma once

#include <functional>
#include <string_view>

#include "app/navigation_policy.hpp"
#include "shell/application.hpp"

namespace qm::app {

class NavigationHandler {
 public:
  using Vetoes = std::function<bool(const url::Url&)>;

  NavigationHandler(NavigationPolicy policy, Vetoes componentsAllow)
      : policy_(std::move(policy)), componentsAllow_(std::move(componentsAllow)) {}

  // Parses the target as the engine reports it, asks the policy and, when
  // it allows, the components' vetoes in registration order. true lets the
  // navigation go on. A target our parser rejects is refused and opens
  // nothing: the web engine may still be able to load it, and letting it
  // through unchecked could take the window off the service.
  [[nodiscard]] bool onNavigationStarting(std::string_view target);

  // A new-window request goes where a navigation to its target would, and
  // only when it followed the user's click or key press in a document of
  // the page itself: a frame of another origin may not hand addresses to the
  // system, as its downloads may not. true loads the target in the window.
  [[nodiscard]] bool onNewWindowRequested(std::string_view target, bool userGesture, bool foreignFrame);

 private:
  NavigationPolicy policy_;
  Vetoes componentsAllow_;
};

// The main window's shell::WebViewSettings::onNavigationStarting: the policy with
// the build's allowed hosts, opening through the window host's default
// handler, and the application's components as vetoes.
[[nodiscard]] std::function<bool(std::string_view)> mainWindowNavigationHandler(const shell::ApplicationHandle& app);

// The main window's shell::WebViewSettings::onNewWindowRequested, on the same
// policy and vetoes.
[[nodiscard]] std::function<bool(std::string_view, bool, bool)> mainWindowNewWindowHandler(
    const shell::ApplicationHandle& app);

}  // namespace qm::app
