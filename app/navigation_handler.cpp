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

}  // namespace

bool NavigationHandler::onNavigationStarting(std::string_view target) {
  const auto url = url::Url::parse(target);
  if (!url) return false;
  if (policy_.decide(*url) == shell::NavigationDecision::refuse) return false;
  return componentsAllow_(*url);
}

std::function<bool(std::string_view)> mainWindowNavigationHandler(const shell::ApplicationHandle& app) {
  auto opener = std::make_shared<HostOpener>(app->windowHost());
  auto handler = std::make_shared<NavigationHandler>(
      NavigationPolicy(*opener), [app](const url::Url& target) { return app->componentsAllowNavigation(target); });
  return [opener, handler](std::string_view target) { return handler->onNavigationStarting(target); };
}

}  // namespace qm::app
