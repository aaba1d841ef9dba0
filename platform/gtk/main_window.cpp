#include "platform/gtk/main_window.hpp"

#include <gdk/gdkx.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "url/url.hpp"
#include "platform/gtk/profile.hpp"
#include "platform/gtk/web_process_protocol.hpp"
#include "platform/gtk/window_host.hpp"
#include "shell/build_settings.hpp"
#include "shell/startup_trace.hpp"
#include "shell/navigation_rule.hpp"
#include "shell/system.hpp"

namespace qm::platform::gtk {

// A custom scheme's registration outlives no window: the window clears the
// pointer when it goes, the context deletes the route with its registration.
struct SchemeRoute {
  MainWindow* window;
};

namespace {

constexpr char pageMessageChannel[] = "ipc";

template <typename F>
void connect(gpointer instance, const char* signal, F* handler, gpointer data) {
  g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), data);
}

std::expected<GObjectPtr<GdkPixbuf>, shell::HostError> iconPixbuf(const shell::WindowIcon& icon) {
  const auto expected = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4;
  if (icon.width <= 0 || icon.height <= 0 || icon.rgba.size() != expected) {
    return std::unexpected(shell::HostError{"the window icon's pixel data does not match its size"});
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GObjectPtr<GdkPixbuf> pixbuf =
      adopt(gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height, icon.width * 4));
  g_bytes_unref(bytes);
  return pixbuf;
}

std::vector<std::uint8_t> readAll(GInputStream* stream) {
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[16 * 1024];
  for (;;) {
    const gssize got = g_input_stream_read(stream, chunk, sizeof chunk, nullptr, nullptr);
    if (got <= 0) break;
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  return bytes;
}

// The extension ships in a folder beside the executable.
std::expected<std::filesystem::path, shell::HostError> webProcessExtensionFolder() {
  const auto executable = sys::executablePath();
  if (!executable)
    return std::unexpected(shell::HostError{"cannot find the executable: " + executable.error().message});
  const std::filesystem::path folder = std::filesystem::path(*executable).parent_path() / web_process::folderName;
  std::error_code error;
  if (!std::filesystem::is_regular_file(folder / web_process::moduleName, error)) {
    return std::unexpected(
        shell::HostError{"the web process extension is missing: " + (folder / web_process::moduleName).string()});
  }
  return folder;
}

void setPreferredLanguages(WebKitWebContext* context) {
  std::vector<std::string_view> names;
  for (const gchar* const* name = g_get_language_names(); *name != nullptr; ++name) names.emplace_back(*name);
  const std::vector<std::string> languages = preferredLanguages(names);
  if (languages.empty()) return;
  std::vector<const gchar*> list;
  for (const auto& language : languages) list.push_back(language.c_str());
  list.push_back(nullptr);
  webkit_web_context_set_preferred_languages(context, list.data());
}

}  // namespace

MainWindow::MainWindow(WindowHost& host, shell::WindowId id, shell::WebViewSettings settings)
    : host_(host),
      id_(id),
      settings_(std::move(settings)),
      gate_(settings_.onNavigationStarting, settings_.navigationHosts) {}

MainWindow::~MainWindow() {
  GtkWindow* window = window_;
  detach();
  if (window != nullptr) gtk_widget_destroy(GTK_WIDGET(window));
}

std::expected<std::unique_ptr<MainWindow>, shell::HostError> MainWindow::create(
    WindowHost& host, shell::WindowId id, const std::filesystem::path& profileFolder,
    const shell::WindowSettings& window, shell::WebViewSettings webView, Compositing compositing) {
  auto icon = iconPixbuf(window.icon);
  if (!icon) return std::unexpected(icon.error());
  std::unique_ptr<MainWindow> self(new MainWindow(host, id, std::move(webView)));
  if (auto built = self->buildWebView(profileFolder, compositing); !built) return std::unexpected(built.error());
  // The first request goes out before the window is realised: the engine
  // starts its network and web processes while GTK maps the window.
  webkit_web_view_load_uri(self->webView_, self->settings_.initialUrl.c_str());
  shell::startupMark("first load started");
  self->buildWindow(window, icon->get(), profileFolder);
  shell::startupMark("window shown");
  return self;
}

std::expected<void, shell::HostError> MainWindow::load(std::string_view url) {
  if (webView_ == nullptr) return std::unexpected(shell::HostError{"the window has no web view"});
  const std::string target(url);
  webkit_web_view_load_uri(webView_, target.c_str());
  return {};
}

std::expected<void, shell::HostError> MainWindow::buildWebView(const std::filesystem::path& profileFolder,
                                                               Compositing compositing) {
  if (auto context = buildContext(profileFolder); !context) return context;
  registerHostSchemes();
  buildUserContent();
  GObjectPtr<WebKitSettings> viewSettings = webViewSettings(compositing);
  createWebView(viewSettings.get());
  attachPageServices(profileFolder);
  return {};
}

std::expected<void, shell::HostError> MainWindow::buildContext(const std::filesystem::path& profileFolder) {
  // One profile per user: cookies in SQLite and the engine's storage and
  // cache inside the profile folder, so a log-in survives restarts.
  GObjectPtr<WebKitWebsiteDataManager> data =
      adopt(webkit_website_data_manager_new("base-data-directory", profileFolder.c_str(), "base-cache-directory",
                                            (profileFolder / "cache").c_str(), nullptr));
  webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data.get()),
                                               (profileFolder / "cookies.sqlite").c_str(),
                                               WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
  context_ = adopt(webkit_web_context_new_with_website_data_manager(data.get()));
  if (shell::startupTraceEnabled()) {
    connect(
        context_.get(), "initialize-web-extensions",
        +[](WebKitWebContext*, gpointer) { shell::startupMark("web process starting"); }, nullptr);
  }
  setPreferredLanguages(context_.get());
  downloads_ = std::make_unique<Downloads>(context_.get(), serviceHosts(), settings_.onNavigationStarting);
  if (!settings_.navigationHosts.empty()) {
    auto extensions = webProcessExtensionFolder();
    if (!extensions) return std::unexpected(extensions.error());
    webkit_web_context_set_web_extensions_directory(context_.get(), extensions->c_str());
    std::vector<const gchar*> hosts;
    for (const auto& host : settings_.navigationHosts) hosts.push_back(host.c_str());
    webkit_web_context_set_web_extensions_initialization_user_data(
        context_.get(), g_variant_new_strv(hosts.data(), static_cast<gssize>(hosts.size())));
  }
  return {};
}

void MainWindow::registerHostSchemes() {
  if (settings_.onSchemeRequest) {
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
    for (const auto& scheme : settings_.hostSchemes) {
      auto* route = new SchemeRoute{this};
      schemeRoutes_.push_back(route);
      webkit_web_context_register_uri_scheme(context_.get(), scheme.c_str(), &MainWindow::onSchemeRequest, route,
                                             [](gpointer owned) { delete static_cast<SchemeRoute*>(owned); });
      // Secure, so an https page may call it; CORS-enabled, so fetch() may.
      webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
      webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
    }
  }
}

void MainWindow::buildUserContent() {
  userContent_ = adopt(webkit_user_content_manager_new());
  for (const auto& source : settings_.documentCreationScripts) {
    WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(userContent_.get(), script);
    webkit_user_script_unref(script);
  }
  webkit_user_content_manager_register_script_message_handler(userContent_.get(), pageMessageChannel);
  connect(userContent_.get(), "script-message-received::ipc", &MainWindow::onScriptMessage, this);
}

GObjectPtr<WebKitSettings> MainWindow::webViewSettings(Compositing compositing) {
  GObjectPtr<WebKitSettings> viewSettings = adopt(webkit_settings_new());
  webkit_settings_set_enable_javascript(viewSettings.get(), TRUE);
  webkit_settings_set_enable_developer_extras(viewSettings.get(), FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(viewSettings.get(), FALSE);
  // Off by default in WebKitGTK; on, the page may ask for camera and
  // microphone, and the permission prompt decides.
  webkit_settings_set_enable_media_stream(viewSettings.get(), TRUE);
  // Where GL runs on the CPU anyway, the page is painted and composited on
  // the CPU: GPU painting would keep a GL context, its tiles and the GL
  // driver's buffers in the web process (about 90 MiB beside one page of the
  // service) for no change the page can see; WebGL, canvas and 3D transforms
  // still render, WebGL through its own context. With a GPU the engine's
  // default stands.
  if (compositing == Compositing::Cpu) {
    webkit_settings_set_hardware_acceleration_policy(viewSettings.get(), WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  return viewSettings;
}

void MainWindow::createWebView(WebKitSettings* viewSettings) {
  webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                          userContent_.get(), "settings", viewSettings, nullptr));
  connect(webView_, "decide-policy", &MainWindow::onDecidePolicy, this);
  connect(webView_, "load-failed", &MainWindow::onLoadFailed, this);
  connect(webView_, "load-changed", &MainWindow::onLoadChanged, this);
  connect(webView_, "user-message-received", &MainWindow::onUserMessage, this);
  connect(webView_, "create", &MainWindow::onCreate, this);
  connect(webView_, "close", &MainWindow::onClose, this);
  connect(webView_, "notify::zoom-level", &MainWindow::onZoomChanged, this);
  if (shell::startupTraceEnabled()) {
    connect(
        webView_, "load-changed",
        +[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
          if (event == WEBKIT_LOAD_COMMITTED) shell::startupMark("load committed");
        },
        nullptr);
  }
}

void MainWindow::attachPageServices(const std::filesystem::path& profileFolder) {
  permissions_ = std::make_unique<PermissionPrompts>(context_.get(), webView_, profileFolder, serviceHosts());
  if (settings_.offlinePage) {
    offlinePage_ =
        std::make_unique<OfflinePage>(webView_, *settings_.offlinePage, host_.pageTransport().pageMessageChannel);
    processRecovery_ = std::make_unique<ProcessRecovery>(webView_, *settings_.offlinePage, settings_.initialUrl,
                                                         host_.pageTransport().pageMessageChannel);
  }
  // Dropped files belong to the host, not to the engine or the page: without
  // a drop target of its own the web view never sees the drag.
  gtk_drag_dest_unset(GTK_WIDGET(webView_));
}

void MainWindow::buildWindow(const shell::WindowSettings& settings, GdkPixbuf* icon,
                             const std::filesystem::path& profileFolder) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_icon(window_, icon);
  // GTK sizes are logical pixels; the default size is the content area.
  gtk_window_set_default_size(window_, static_cast<gint>(std::lround(settings.innerWidth)),
                              static_cast<gint>(std::lround(settings.innerHeight)));
  gtk_window_set_resizable(window_, TRUE);
  if (settings.rememberPlacement) windowMemory_ = std::make_unique<WindowMemory>(window_, profileFolder);
  // The host's bars lie over the page rather than beside it, so the page
  // keeps its size while they show.
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(webView_));
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), downloads_->bar());
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), permissions_->bar());
  gtk_container_add(GTK_CONTAINER(window_), overlay);
  notifications_ = std::make_unique<DesktopNotifications>(webView_, settings.title, [this] {
    if (window_ == nullptr) return;
    showFromBackground();
    gtk_window_deiconify(window_);
    // The click was the user's input to the notification service. Stamped
    // with our own last input, older than the focus change that click made,
    // the X server would ignore the request.
    GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
    const guint32 now = surface != nullptr && GDK_IS_X11_WINDOW(surface) ? gdk_x11_get_server_time(surface)
                                                                         : static_cast<guint32>(GDK_CURRENT_TIME);
    gtk_window_present_with_time(window_, now);
  });
  printShortcut_ = std::make_unique<PrintShortcut>(window_, webView_);
  if (settings_.userZoom) {
    pageZoom_ = std::make_unique<PageZoom>(window_, webView_, profileFolder);
    webkit_web_view_set_zoom_level(webView_, pageZoom_->level());
  }

  GtkTargetEntry uriList{const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(GTK_WIDGET(window_), GTK_DEST_DEFAULT_ALL, &uriList, 1, GDK_ACTION_COPY);
  connect(window_, "drag-data-received", &MainWindow::onDragDataReceived, this);
  connect(window_, "destroy", &MainWindow::onWindowDestroy, this);
  hideOnClose_ = settings.hideOnClose;
  onHiddenChanged_ = settings.onHiddenChanged;
  if (hideOnClose_) connect(window_, "delete-event", &MainWindow::onDeleteEvent, this);

  if (settings.startHidden) {
    // Everything inside is shown, so that the window appears whole when
    // it is shown; the page loads meanwhile.
    gtk_widget_show_all(overlay);
    gtk_widget_grab_focus(GTK_WIDGET(webView_));
    setHiddenInBackground(true);
    return;
  }
  gtk_widget_show_all(GTK_WIDGET(window_));
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(webView_));
}

void MainWindow::showBadge(const webhost::Badge& badge) {
  if (window_ == nullptr) return;
  // The launcher entry is the one the installed desktop entry names.
  if (!badge_) badge_ = std::make_unique<LauncherBadge>(window_, build::identifier);
  badge_->show(badge);
}

void MainWindow::setHiddenInBackground(bool hidden) {
  hiddenInBackground_ = hidden;
  if (onHiddenChanged_) onHiddenChanged_(hidden);
}

void MainWindow::showFromBackground() {
  if (window_ == nullptr || !hiddenInBackground_) return;
  gtk_widget_show(GTK_WIDGET(window_));
  setHiddenInBackground(false);
}

gboolean MainWindow::onDeleteEvent(GtkWidget* widget, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (!window->hideOnClose_()) return FALSE;  // closes as usual
  gtk_widget_hide(widget);
  window->setHiddenInBackground(true);
  return TRUE;
}

void MainWindow::detach() {
  badge_.reset();
  for (SchemeRoute* route : schemeRoutes_) route->window = nullptr;
  schemeRoutes_.clear();
  if (userContent_) g_signal_handlers_disconnect_by_data(userContent_.get(), this);
  if (webView_ != nullptr) g_signal_handlers_disconnect_by_data(webView_, this);
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  offlinePage_.reset();
  processRecovery_.reset();
  webView_ = nullptr;
  window_ = nullptr;
}

void MainWindow::onWindowDestroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  // Still realised: its last size and position can be read.
  if (window->windowMemory_) window->windowMemory_->save();
  window->detach();
  window->host_.windowDestroyed(window->id_);  // may delete window
}

void MainWindow::onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (event != WEBKIT_LOAD_COMMITTED || window->settings_.navigationHosts.empty()) return;
  const char* uri = webkit_web_view_get_uri(view);
  const auto url = url::Url::parse(uri != nullptr ? uri : "");
  if (url && shell::navigationRule(*url, window->settings_.navigationHosts) == shell::NavigationDecision::allow) {
    window->lastServicePage_ = uri;
    return;
  }
  // A document that makes no request (about:blank, about:srcdoc) that a
  // frame of another host had the top-level frame navigate to: no request
  // showed it coming. The service's page it replaced comes back: restored
  // from the back-forward cache when its entry is the one behind, else (the
  // frame used location.replace, which leaves no entry) loaded again.
  WebKitBackForwardListItem* previous =
      webkit_back_forward_list_get_back_item(webkit_web_view_get_back_forward_list(view));
  const char* behind = previous != nullptr ? webkit_back_forward_list_item_get_uri(previous) : nullptr;
  if (behind != nullptr && window->lastServicePage_ == behind) {
    webkit_web_view_go_back(view);
  } else if (!window->lastServicePage_.empty()) {
    webkit_web_view_load_uri(view, window->lastServicePage_.c_str());
  }
}

gboolean MainWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  auto& gate = window->gate_;
  Verdict verdict = Verdict::Proceed;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      std::optional<std::string_view> destination;
      if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
        if (const char* value = soup_message_headers_get_one(headers, "Sec-Fetch-Dest")) destination = value;
      }
      const char* uri = webkit_uri_request_get_uri(request);
      const bool redirect = webkit_navigation_action_is_redirect(action) != FALSE;
      verdict = gate.navigationAction(uri != nullptr ? uri : "", redirect, destination);
      break;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      // No other window opens; the request may load in this one.
      window->newWindowRequested(
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision)));
      verdict = Verdict::Cancel;
      break;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (webkit_response_policy_decision_is_main_frame_main_resource(response) == FALSE) return FALSE;
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      verdict = gate.mainFrameResponse(uri != nullptr ? uri : "");
      break;
    }
  }
  if (verdict == Verdict::Proceed) return FALSE;  // the engine's own handling goes on
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean MainWindow::onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer self) {
  // The web process extension stopped the request; the window has been told.
  if (g_strcmp0(uri, web_process::stoppedRequestUri) == 0) return TRUE;
  const bool cancelled =
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
      g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
  auto* window = static_cast<MainWindow*>(self);
  const bool refused = window->gate_.mainFrameLoadFailed(uri != nullptr ? uri : "", cancelled);
  if (refused) return TRUE;  // TRUE keeps the engine's error page away
  return window->offlinePage_ && window->offlinePage_->loadFailed(uri != nullptr ? uri : "", error) ? TRUE : FALSE;
}

gboolean MainWindow::onUserMessage(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (g_strcmp0(name, web_process::userInputMessage) == 0) {
    if (parameters != nullptr && g_variant_is_of_type(parameters, G_VARIANT_TYPE_BOOLEAN)) {
      window->lastInputInForeignFrame_ = g_variant_get_boolean(parameters) != FALSE;
    }
    return TRUE;
  }
  if (g_strcmp0(name, web_process::requestStoppedMessage) != 0) return FALSE;
  GVariant* target = parameters;
  if (target != nullptr && g_variant_is_of_type(target, G_VARIANT_TYPE_STRING)) {
    window->gate_.requestStopped(g_variant_get_string(target, nullptr));
  }
  return TRUE;
}

// window.open and its kind reach the window here, without a policy decision
// before; no web view is created for them.
GtkWidget* MainWindow::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
  static_cast<MainWindow*>(self)->newWindowRequested(action);
  return nullptr;
}

void MainWindow::newWindowRequested(WebKitNavigationAction* action) {
  if (!settings_.onNewWindowRequested || webView_ == nullptr) return;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (uri == nullptr) return;
  // The engine tells whether a gesture started the request, not in which
  // frame; the web process extension has said where the latest one went.
  // Copied first: loading below starts from another request.
  const std::string target = uri;
  const bool gesture = webkit_navigation_action_is_user_gesture(action) != FALSE;
  if (settings_.onNewWindowRequested(target, gesture, lastInputInForeignFrame_)) {
    webkit_web_view_load_uri(webView_, target.c_str());
  }
}

std::vector<std::string> MainWindow::serviceHosts() const {
  std::vector<std::string> hosts;
  for (const auto& host : settings_.navigationHosts) {
    if (std::ranges::find(settings_.extraHosts, host) == settings_.extraHosts.end()) hosts.push_back(host);
  }
  return hosts;
}

void MainWindow::onClose(WebKitWebView* view, gpointer self) {
  // The page asked to close its window: the web view goes, the top-level
  // window stays until the user closes it.
  auto* window = static_cast<MainWindow*>(self);
  g_signal_handlers_disconnect_by_data(view, self);
  window->offlinePage_.reset();
  window->processRecovery_.reset();
  window->webView_ = nullptr;
  gtk_widget_destroy(GTK_WIDGET(view));
}

void MainWindow::onZoomChanged(GObject* view, GParamSpec*, gpointer self) {
  // Only the zoom keys change the level, when the window has them.
  auto* window = static_cast<MainWindow*>(self);
  const double level = window->pageZoom_ ? window->pageZoom_->level() : 1.0;
  auto* webView = WEBKIT_WEB_VIEW(view);
  if (webkit_web_view_get_zoom_level(webView) != level) webkit_web_view_set_zoom_level(webView, level);
}

void MainWindow::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (window->webView_ == nullptr || jsc_value_is_string(value) == FALSE) return;
  GCharPtr text(jsc_value_to_string(value));
  if (window->offlinePage_ && window->offlinePage_->pageMessage(text.get())) return;
  if (window->processRecovery_ && window->processRecovery_->pageMessage(text.get())) return;
  if (!window->settings_.onPageMessage) return;
  // The channel does not say which frame sent the message, but the web
  // process extension leaves it reachable only from the main frame (and so
  // from frames of the main page's own origin), so the message is the main
  // page's, where its answer also runs.
  const char* source = webkit_web_view_get_uri(window->webView_);
  auto answer = window->settings_.onPageMessage(text.get(), source != nullptr ? source : "");
  if (!answer || window->webView_ == nullptr) return;
  webkit_web_view_evaluate_javascript(window->webView_, answer->c_str(), static_cast<gssize>(answer->size()), nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
}

void MainWindow::onDragDataReceived(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint,
                                    gpointer self) {
  gchar** uris = gtk_selection_data_get_uris(data);
  bool files = false;
  for (gchar** uri = uris; uri != nullptr && *uri != nullptr; ++uri) {
    GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
    files = files || path != nullptr;
  }
  g_strfreev(uris);
  // The application's drop event; nothing in the program listens for it.
  if (files) static_cast<MainWindow*>(self)->host_.deliver(shell::LoopEvent::WindowEvent);
}

void MainWindow::onSchemeRequest(WebKitURISchemeRequest* request, gpointer route) {
  MainWindow* window = static_cast<SchemeRoute*>(route)->window;
  if (window == nullptr) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CLOSED, "the window is gone");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  window->answerSchemeRequest(request);
}

void MainWindow::answerSchemeRequest(WebKitURISchemeRequest* request) {
  shell::SchemeRequest incoming;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  incoming.method = method != nullptr ? method : "GET";
  incoming.url = webkit_uri_scheme_request_get_uri(request);
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
    soup_message_headers_foreach(
        headers,
        [](const char* name, const char* value, gpointer out) {
          static_cast<std::vector<std::pair<std::string, std::string>>*>(out)->emplace_back(name, value);
        },
        &incoming.headers);
  }
  if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
    GObjectPtr<GInputStream> owned = adopt(body);
    incoming.body = readAll(owned.get());
  }

  const shell::SchemeResponse answer = settings_.onSchemeRequest(incoming);
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GObjectPtr<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response =
      adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(answer.body.size())));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(answer.status),
                                        soup_status_get_phrase(static_cast<guint>(answer.status)));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : answer.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response.get(), value.c_str());
    }
  }
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace qm::platform::gtk
