// The window-system operations the program needs. Win32 + WebView2 and
// GTK + WebKitGTK implement it in platform/; tests use a fake.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/loop_event.hpp"
#include "shell/service_recovery.hpp"
#include "webhost/badge.hpp"

namespace qm::shell {

struct HostError {
  std::string message;
};

using WindowId = std::uint64_t;

// What became of a URL handed to the system: its handler started, or why not.
using OpenOutcome = std::function<void(std::expected<void, HostError>)>;

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // rows top to bottom, 8-bit RGBA
};

struct WindowSettings {
  std::string title;
  double innerWidth = 800;  // logical pixels (1/96 inch)
  double innerHeight = 600;
  WindowIcon icon;
  // The window opens where the profile folder's placement file says it
  // last was (shell/window_placement.hpp), and the file follows its size,
  // position and maximised state. Off, it opens at the system's choice.
  bool rememberPlacement = false;
  // Created hidden, its page loading all the same; focusWindow shows it.
  bool startHidden = false;
  // Asked on the main thread when the user closes the window: true hides
  // it and the program runs on. Unset, every close closes.
  std::function<bool()> hideOnClose{};
  // On the main thread, each time the window is hidden (true) or shown
  // again (false), start-up's hidden window included.
  std::function<void(bool hidden)> onHiddenChanged{};
};

// The program's icon in the desktop's notification area (Windows) or its
// StatusNotifierItem host (Linux), with a menu of two items.
struct NotificationIconSettings {
  std::string tooltip;
  WindowIcon icon;
  std::string openLabel;
  std::string quitLabel;
  // On the main thread: a click on the icon or its first item.
  std::function<void()> onOpen;
  std::function<void()> onQuit;
};

// A request the page sent to the host's message scheme.
struct SchemeRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

struct SchemeResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

struct WebViewSettings {
  std::string initialUrl;
  // Names the per-user profile folder; the host places it in the platform's
  // per-user data folder (Local AppData, $XDG_DATA_HOME).
  std::string dataFolderName;
  // Added to run at document creation, in order, before the page's scripts.
  std::vector<std::string> documentCreationScripts;
  // Called for every top-level navigation start, redirect steps included, with
  // the target as the engine reports it. false cancels the navigation.
  std::function<bool(std::string_view target)> onNavigationStarting;
  // The hosts onNavigationStarting lets a top-level navigation reach. A host
  // whose engine cannot tell the top-level frame when a navigation starts
  // stops every other top-level request before it is sent, then asks
  // onNavigationStarting about it. Empty leaves every navigation to it.
  std::vector<std::string> navigationHosts;
  // Hosts among navigationHosts whose pages load in the window as guests of
  // the service: its downloads are not the service's, and its permission
  // requests get none of the service's remembered answers.
  std::vector<std::string> extraHosts;
  // A new-window request (a link with a target of its own, window.open).
  // userGesture: it followed the user's click or key press; foreignFrame: a
  // frame whose document, or one above it, is not of the top-level page's
  // origin asked. true loads target in the window; no other window opens
  // either way. Unset, every new-window request opens nothing.
  std::function<bool(std::string_view target, bool userGesture, bool foreignFrame)> onNewWindowRequested;
  // A page message (window.ipc.postMessage) with the sending page's URL. The
  // answer, when there is one, is a script the host runs in that page (it
  // calls the page's callback with the reply).
  std::function<std::optional<std::string>(std::string_view message, std::string_view sourceUrl)> onPageMessage;
  // A request to the host's message scheme; the answer goes back to the page.
  std::function<SchemeResponse(const SchemeRequest&)> onSchemeRequest;
  // Names of the host's own schemes (served as http://<name>.localhost/ on
  // Windows, as custom schemes on WebKitGTK).
  std::vector<std::string> hostSchemes;
  // When set, a top-level page of the service that cannot be reached for a
  // network reason is replaced by the built-in offline page, which the host
  // retries until the service answers. Unset leaves such failures to the
  // engine.
  std::optional<OfflinePageSettings> offlinePage;
  // Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel zoom the page by the
  // steps of shell/zoom_steps.hpp, and the level is kept in the profile
  // folder and set again at the next start. Off, the page stays at 100 %.
  bool userZoom = false;
};

// How pages of this host's web view reach the host: the base URL of the
// message scheme and the property path from window to the page-message
// function. WebView2 serves host schemes as http://<name>.localhost/ and
// offers window.chrome.webview.postMessage.
struct PageTransport {
  std::string messageSchemeBase = "http://ipc.localhost/";
  std::vector<std::string> pageMessageChannel = {"chrome", "webview", "postMessage"};
};

// What the loop handler may do with ExitRequested.
class LoopControl {
 public:
  void preventExit() { exitPrevented_ = true; }
  [[nodiscard]] bool exitPrevented() const { return exitPrevented_; }

 private:
  bool exitPrevented_ = false;
};

using LoopHandler = std::function<void(LoopEvent, LoopControl&)>;

class WindowHost {
 public:
  virtual ~WindowHost() = default;

  // Creates the event loop on the calling thread (the process's first thread).
  [[nodiscard]] virtual std::expected<void, HostError> createEventLoop() = 0;

  // Runs the loop: Ready first; ExitRequested when the last window is gone
  // and, unless prevented, Exit after the loop stops. Real hosts then end the
  // process with exit code 0 and never return; a test host returns the code.
  virtual int runEventLoop(LoopHandler handler) = 0;

  [[nodiscard]] virtual std::expected<WindowId, HostError> createWindow(std::string_view label,
                                                                        const WindowSettings& window,
                                                                        WebViewSettings webView) = 0;
  [[nodiscard]] virtual std::optional<WindowId> findWindow(std::string_view label) = 0;
  // Brings the window to the front; a window hidden in the background is
  // shown first.
  virtual void focusWindow(WindowId window) = 0;
  virtual void unminimiseWindow(WindowId window) = 0;
  // Starts a top-level navigation of the window's web view, which the
  // window's navigation handler sees like any other. An unknown window is an
  // error.
  [[nodiscard]] virtual std::expected<void, HostError> loadUrl(WindowId window, std::string_view url) = 0;
  // Ends the window as the user's close does when nothing hides it: the
  // last window gone, the loop stops through ExitRequested and Exit.
  virtual void closeWindow(WindowId window) = 0;

  // Shows the notification-area icon for as long as the process runs, and
  // again whenever the desktop's notification area comes (back). Fails
  // only when the icon cannot be made at all; a desktop that shows none
  // now is not a failure (see notificationIconShown).
  [[nodiscard]] virtual std::expected<void, HostError> addNotificationIcon(NotificationIconSettings settings) = 0;
  // Whether a notification area shows the icon now.
  [[nodiscard]] virtual bool notificationIconShown() = 0;

  // Modal error message; text may hold <a href="...">...</a> links, which open
  // with the system's default handler. Returns when dismissed.
  virtual void showErrorDialog(std::string_view title, std::string_view textWithLinks) = 0;

  // Hands url to the system's default handler. Returned at once: a URL that
  // never leaves the program, or too many openings already under way. How
  // the launch then went (its handler started, or why not) reaches
  // `outcome` on the main thread once the launcher has answered, which may
  // be before this returns; an empty outcome leaves it to the host's log.
  // Nothing of either is shown to the user.
  [[nodiscard]] virtual std::expected<void, HostError> openWithDefaultHandler(std::string_view url,
                                                                              OpenOutcome outcome) = 0;

  [[nodiscard]] virtual PageTransport pageTransport() const { return {}; }

  // Shows the badge a service page of the window set: on Windows an overlay
  // on the taskbar button, on Linux the count on the launcher entry and the
  // urgency hint while the window is not focused. Kind::none takes it away.
  virtual void showBadge(WindowId window, const webhost::Badge& badge) = 0;

  // Runs fn on the main thread (at once when already there).
  virtual void runOnMainThread(std::function<void()> fn) = 0;

  [[noreturn]] virtual void endProcess(int exitCode) = 0;
};

}  // namespace qm::shell
