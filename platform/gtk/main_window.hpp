// One top-level window of the GTK host and the web view that fills it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <expected>
#include <filesystem>
#include <memory>

#include "platform/gtk/desktop_notifications.hpp"
#include "platform/gtk/downloads.hpp"
#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/launcher_badge.hpp"
#include "platform/gtk/navigation_gate.hpp"
#include "platform/gtk/offline_page.hpp"
#include "platform/gtk/page_zoom.hpp"
#include "platform/gtk/permission_prompt.hpp"
#include "platform/gtk/print_shortcut.hpp"
#include "platform/gtk/process_recovery.hpp"
#include "platform/gtk/window_memory.hpp"
#include "shell/window_host.hpp"
#include "platform/gtk/compositing.hpp"

namespace qm::platform::gtk {

class WindowHost;
struct SchemeRoute;

class MainWindow {
 public:
  // Creates the window, visible and focused, and starts the web view's first
  // navigation. The profile folder must exist.
  [[nodiscard]] static std::expected<std::unique_ptr<MainWindow>, shell::HostError> create(
      WindowHost& host, shell::WindowId id, const std::filesystem::path& profileFolder,
      const shell::WindowSettings& window, shell::WebViewSettings webView, Compositing compositing);

  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;
  ~MainWindow();

  [[nodiscard]] shell::WindowId id() const { return id_; }
  [[nodiscard]] GtkWindow* window() const { return window_; }
  void showBadge(const webhost::Badge& badge);
  // A top-level navigation, through the same policy as the page's own.
  [[nodiscard]] std::expected<void, shell::HostError> load(std::string_view url);

  // Whether the window is hidden in the background (closed while the
  // notification-area icon showed, or started hidden).
  [[nodiscard]] bool hiddenInBackground() const { return hiddenInBackground_; }
  // Shows a window hidden in the background again; any other is left as it is.
  void showFromBackground();

 private:
  MainWindow(WindowHost& host, shell::WindowId id, shell::WebViewSettings settings);

  [[nodiscard]] std::expected<void, shell::HostError> buildWebView(const std::filesystem::path& profileFolder,
                                                                   Compositing compositing);
  // The steps of buildWebView, in order.
  [[nodiscard]] std::expected<void, shell::HostError> buildContext(const std::filesystem::path& profileFolder);
  void registerHostSchemes();
  void buildUserContent();
  [[nodiscard]] static GObjectPtr<WebKitSettings> webViewSettings(Compositing compositing);
  void createWebView(WebKitSettings* viewSettings);
  void attachPageServices(const std::filesystem::path& profileFolder);
  void buildWindow(const shell::WindowSettings& settings, GdkPixbuf* icon, const std::filesystem::path& profileFolder);
  // Disconnects every signal that points at this object.
  void detach();

  static void onWindowDestroy(GtkWidget* widget, gpointer self);
  static gboolean onDeleteEvent(GtkWidget* widget, GdkEvent* event, gpointer self);
  void setHiddenInBackground(bool hidden);
  static gboolean onDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static gboolean onLoadFailed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static gboolean onUserMessage(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
  static GtkWidget* onCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
  static void onClose(WebKitWebView* view, gpointer self);
  static void onZoomChanged(GObject* view, GParamSpec* property, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void onScriptMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
  static void onDragDataReceived(GtkWidget* widget, GdkDragContext* context, gint x, gint y, GtkSelectionData* data,
                                 guint info, guint time, gpointer self);
  static void onSchemeRequest(WebKitURISchemeRequest* request, gpointer route);

  void answerSchemeRequest(WebKitURISchemeRequest* request);
  // A new-window request of the page: no window opens; the settings' handler
  // may have it load in this one.
  void newWindowRequested(WebKitNavigationAction* action);
  // The navigation hosts that are the service's own, not its guests.
  [[nodiscard]] std::vector<std::string> serviceHosts() const;

  WindowHost& host_;
  shell::WindowId id_;
  shell::WebViewSettings settings_;
  NavigationGate gate_;
  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> userContent_;
  std::unique_ptr<Downloads> downloads_;
  std::unique_ptr<PermissionPrompts> permissions_;
  std::unique_ptr<DesktopNotifications> notifications_;
  std::unique_ptr<PrintShortcut> printShortcut_;
  std::unique_ptr<LauncherBadge> badge_;              // made with the first badge, lives no longer than window_
  std::unique_ptr<PageZoom> pageZoom_;                // only with settings_.userZoom
  std::unique_ptr<WindowMemory> windowMemory_;        // only with the window's rememberPlacement
  std::vector<SchemeRoute*> schemeRoutes_;            // owned by the context's registrations
  GtkWindow* window_ = nullptr;                       // owned by GTK's list of top-level windows
  WebKitWebView* webView_ = nullptr;                  // owned by window_ while it is shown
  std::unique_ptr<OfflinePage> offlinePage_;          // lives no longer than webView_
  std::string lastServicePage_;                       // the last service page committed
  bool lastInputInForeignFrame_ = false;              // where the user's latest click or key press went
  std::unique_ptr<ProcessRecovery> processRecovery_;  // lives no longer than webView_
  std::function<bool()> hideOnClose_;
  std::function<void(bool)> onHiddenChanged_;
  bool hiddenInBackground_ = false;
};

}  // namespace qm::platform::gtk
