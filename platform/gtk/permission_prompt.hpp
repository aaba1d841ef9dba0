// The service's permission requests (notifications, location, camera and
// microphone, clipboard reads): a bar over the top of the page names the
// origin and the permission and takes the user's answer, which is
// remembered in the profile folder. Requests of any other origin, and of
// any other kind, are denied without asking.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "platform/gtk/permission_store.hpp"

namespace qm::platform::gtk {

class PermissionPrompts {
 public:
  PermissionPrompts(WebKitWebContext* context, WebKitWebView* view, const std::filesystem::path& profileFolder,
                    std::vector<std::string> serviceHosts);
  PermissionPrompts(const PermissionPrompts&) = delete;
  PermissionPrompts& operator=(const PermissionPrompts&) = delete;
  // Requests still waiting for an answer are denied, and nothing remembered.
  ~PermissionPrompts();

  // The bar, hidden until a request waits; the window lays it over the top
  // of its page. Made at the first call, as the downloads' bar is.
  [[nodiscard]] GtkWidget* bar();

  // For each new request the bar shows, its buttons take no click and no
  // Alt+A or Alt+D for this long: a page cannot have the user answer a
  // prompt that appears under a click or a key press it asked for.
  static constexpr guint inputDelayMilliseconds = 500;

 private:
  struct Waiting {
    GObjectPtr<WebKitPermissionRequest> request;
    std::string origin;
    std::vector<Permission> permissions;
  };

  static gboolean onRequest(WebKitWebView* view, WebKitPermissionRequest* request, gpointer self);
  static gboolean onQuery(WebKitWebView* view, WebKitPermissionStateQuery* query, gpointer self);
  static void onInitializeNotifications(WebKitWebContext* context, gpointer self);
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  void answer(Answer answer);
  void showFirst();
  void holdInput();
  void denyAllWaiting();
  void initializeNotificationPermissions();

  WebKitWebContext* context_;
  GObjectPtr<WebKitWebView> view_;
  std::vector<std::string> hosts_;
  PermissionStore store_;
  std::deque<Waiting> waiting_;  // the first is the one the bar shows
  GObjectPtr<GtkWidget> bar_;
  GtkLabel* label_ = nullptr;   // owned by bar_
  GtkWidget* deny_ = nullptr;   // owned by bar_
  GtkWidget* allow_ = nullptr;  // owned by bar_
  guint inputTimer_ = 0;
};

}  // namespace qm::platform::gtk
