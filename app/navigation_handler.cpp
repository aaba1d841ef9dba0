#include "app/navigation_handler.hpp"

#include <memory>

namespace qm::app {
namespace {

// Opening through the window host's "open with default handler".
class HostOpener : public shell::UrlOpener {
 public:
  explicit HostOpener(shell::WindowHost& host) : host_(host) {}
  std::expected<void, shell::OpenError> open(std::string_view url) override {
    // The policy shows nothing either way; the host logs a launch that fails.
    auto opened = host_.openWithDefaultHandler(url, {});
    if (!opened) return std::unexpected(shell::OpenError{std::move(opened.error().message)});
    return {};
  }

 private:
  shell::WindowHost& host_;
};

// The handler lives as long as the callbacks that share it, with the opener
// it holds a reference to.
struct SharedHandler {
  std::shared_ptr<HostOpener> opener;
  std::shared_ptr<NavigationHandler> handler;
};

SharedHandler mainWindowHandler(const shell::ApplicationHandle& app) {
  auto opener = std::make_shared<HostOpener>(app->windowHost());
  auto handler = std::make_shared<NavigationHandler>(
      NavigationPolicy(*opener), [app](const url::Url& target) { return app->componentsAllowNavigation(target); });
  return {std::move(opener), std::move(handler)};
}

}  // namespace

bool NavigationHandler::onNavigationStarting(std::string_view target) {
  const auto url = url::Url::parse(target);
  if (!url) return false;
  if (policy_.decide(*url) == shell::NavigationDecision::refuse) return false;
  return componentsAllow_(*url);
}

bool NavigationHandler::onNewWindowRequested(std::string_view target, bool userGesture, bool foreignFrame) {
  if (!userGesture || foreignFrame) return false;
  return onNavigationStarting(target);
}

std::function<bool(std::string_view)> mainWindowNavigationHandler(const shell::ApplicationHandle& app) {
  return [shared = mainWindowHandler(app)](std::string_view target) {
    return shared.handler->onNavigationStarting(target);
  };
}

std::function<bool(std::string_view, bool, bool)> mainWindowNewWindowHandler(const shell::ApplicationHandle& app) {
  return [shared = mainWindowHandler(app)](std::string_view target, bool userGesture, bool foreignFrame) {
    return shared.handler->onNewWindowRequested(target, userGesture, foreignFrame);
  };
}

}  // namespace qm::app
