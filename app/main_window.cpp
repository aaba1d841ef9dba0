#include "app/main_window.hpp"

#include <cstdio>

#include "app/background.hpp"
#include "app/navigation_handler.hpp"
#include "url/url.hpp"
#include "shell/build_settings.hpp"
#include "shell/deep_link.hpp"
#include "shell/fatal.hpp"
#include "shell/features.hpp"
#include "shell/launch_arguments.hpp"
#include "shell/navigation_rule.hpp"
#include "webhost/badge.hpp"
#include "webhost/bridge_scripts.hpp"
#include "webhost/host_schemes.hpp"
#include "webhost/local_content.hpp"
#include "webhost/permission_gate.hpp"

namespace qm::app {
namespace {

// True when the page's message was its badge (only with the feature),
// which the host then shows.
bool tookBadgeMessage(shell::WindowHost& host, std::string_view text, std::string_view sourceUrl) {
  if constexpr (!features::badge) return false;
  const auto badge = webhost::readBadgeMessage(text);
  if (!badge) return false;
  showPageBadge(host, *badge, sourceUrl);
  return true;
}

webhost::SchemeRequest toGateRequest(const shell::SchemeRequest& request) {
  return {request.method, request.url, request.headers, request.body};
}

shell::SchemeResponse fromGateResponse(webhost::SchemeResponse response) {
  return {response.status, std::move(response.headers), std::move(response.body)};
}

// Through stdio rather than iostreams: the client links no iostreams at all,
// which keeps their locale machinery out of the executable.
void reportToStandardError(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The page bridge of the main window's web view: its scripts and the gate
// every page message passes. The gate lives as long as the callbacks.
std::expected<void, shell::SetupError> attachPageBridge(const shell::ApplicationHandle& app,
                                                        shell::WebViewSettings& webView) {
  shell::WindowHost& host = app->windowHost();
  const shell::PageTransport transport = host.pageTransport();
  auto scripts = webhost::bridgeScripts({.pageBridgeKey = app->pageBridgeKey(),
                                         .windowLabel = std::string(mainWindowLabel),
                                         .webviewLabel = std::string(mainWindowLabel),
                                         .messageSchemeBase = transport.messageSchemeBase,
                                         .pageMessageChannel = transport.pageMessageChannel,
                                         .hostsWithoutBridge = extraHosts()});
  if (!scripts) return std::unexpected(shell::SetupError{scripts.error().message});
  webView.documentCreationScripts = std::move(*scripts);
  if constexpr (features::badge) webView.documentCreationScripts.emplace_back(webhost::badgeScript());

  auto gate = std::make_shared<const webhost::PermissionGate>(app->config().permissionSet, app->pageBridgeKey(),
                                                              reportToStandardError);
  webView.onPageMessage = [gate, &host](std::string_view text,
                                        std::string_view sourceUrl) -> std::optional<std::string> {
    // The page's promise is already settled: a badge gets no answer.
    if (tookBadgeMessage(host, text, sourceUrl)) return std::nullopt;
    auto reply = gate->receivePageMessage(text, sourceUrl, mainWindowLabel);
    if (!reply) return std::nullopt;  // dropped: the page gets no answer at all
    return webhost::replyScript(*reply);
  };
  // The application's configuration lives as long as the application,
  // which outlives its windows.
  const shell::ApplicationConfig* config = &app->config();
  webView.onSchemeRequest = [gate, &host, config](const shell::SchemeRequest& request) {
    if (webhost::isLocalContentUrl(request.url)) {
      return fromGateResponse(webhost::answerLocalContentRequest(
          toGateRequest(request), [config](std::string_view path) { return config->findAsset(path); }));
    }
    const bool webViewExists = host.findWindow(mainWindowLabel).has_value();
    return fromGateResponse(gate->answerSchemeRequest(toGateRequest(request), mainWindowLabel, webViewExists));
  };
  webView.hostSchemes.assign(webhost::hostSchemes.begin(), webhost::hostSchemes.end());
  return {};
}

// The page the first launch's link asks for, or the home page.
std::string firstPage(const shell::Application& app, const url::Url& home) {
  if constexpr (features::deepLinks) {
    const auto* launch = app.findState<shell::LaunchArguments>();
    if (auto page = launch ? shell::launchPage(launch->arguments) : std::nullopt) return std::move(*page);
  }
  return home.href();
}

}  // namespace

void showPageBadge(shell::WindowHost& host, const webhost::Badge& badge, std::string_view sourceUrl) {
  // The page's script refuses frames of another origin; the host still
  // takes the badge only from a page of the service, whatever sent it.
  const auto source = url::Url::parse(sourceUrl);
  if (!source || shell::navigationRule(*source, serviceHosts()) != shell::NavigationDecision::allow) return;
  if (const auto window = host.findWindow(mainWindowLabel)) host.showBadge(*window, badge);
}

std::expected<shell::WindowId, shell::SetupError> createMainWindow(const shell::ApplicationHandle& app) {
  auto home = url::Url::parse(build::homeUrl);
  if (!home) shell::fatal("valid home url", home.error().message);

  const shell::ApplicationConfig& config = app->config();
  // The window has no icon of its own, so it shows the default window icon.
  shell::WindowSettings window{.title = config.displayName,
                               .innerWidth = mainWindowWidth,
                               .innerHeight = mainWindowHeight,
                               .icon = config.defaultWindowIcon,
                               .rememberPlacement = features::rememberWindow};
  if constexpr (features::background) prepareBackgroundWindow(app, window);
  shell::WebViewSettings webView;
  webView.initialUrl = firstPage(*app, *home);
  webView.dataFolderName = config.identifier;
  webView.onNavigationStarting = mainWindowNavigationHandler(app);
  if constexpr (features::newWindowLinks) webView.onNewWindowRequested = mainWindowNewWindowHandler(app);
  webView.navigationHosts = defaultAllowedHosts();
  webView.userZoom = features::zoom;
  webView.extraHosts = extraHosts();
  webView.offlinePage = shell::OfflinePageSettings{.appName = config.displayName, .serviceHosts = serviceHosts()};
  if (auto bridged = attachPageBridge(app, webView); !bridged) return std::unexpected(bridged.error());

  auto created = app->windowHost().createWindow(mainWindowLabel, window, std::move(webView));
  if (!created) return std::unexpected(shell::SetupError{created.error().message});
  if constexpr (features::background) {
    // Without its icon the program runs as it does without the feature.
    if (auto icon = addBackgroundIcon(app); !icon) reportToStandardError(icon.error().message);
  }
  return *created;
}

}  // namespace qm::app
