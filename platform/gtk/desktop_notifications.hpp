// The page's notifications, once the user has allowed them, shown by the
// session's notification service (org.freedesktop.Notifications on the
// session bus). Clicking one brings the window to the front and runs the
// page's click handler. Without a session bus or a service nothing is shown
// and nothing else changes.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"

namespace qm::platform::gtk {

class DesktopNotifications {
 public:
  // appName is what the service shows as the sender; present brings the
  // window to the front.
  DesktopNotifications(WebKitWebView* view, std::string appName, std::function<void()> present);
  DesktopNotifications(const DesktopNotifications&) = delete;
  DesktopNotifications& operator=(const DesktopNotifications&) = delete;
  // Notifications already shown stay with the service.
  ~DesktopNotifications();

 private:
  static gboolean onShow(WebKitWebView* view, WebKitNotification* notification, gpointer self);
  static void onClosedByPage(WebKitNotification* notification, gpointer self);
  static void onBus(GObject* source, GAsyncResult* result, gpointer self);
  static void onNotified(GObject* source, GAsyncResult* result, gpointer self);
  static void onServiceSignal(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                              const gchar* signal, GVariant* parameters, gpointer self);

  void send(WebKitNotification* notification);
  void closeShown(guint32 id);

  GObjectPtr<WebKitWebView> view_;
  std::string appName_;
  std::function<void()> present_;
  GObjectPtr<GCancellable> cancellable_;
  enum class Bus { unknown, connecting, ready, absent } busState_ = Bus::unknown;
  GObjectPtr<GDBusConnection> bus_;
  guint subscription_ = 0;
  std::vector<GObjectPtr<WebKitNotification>> waitingForBus_;
  std::vector<GObjectPtr<WebKitNotification>> sending_;  // Notify sent, no id yet
  std::map<guint32, GObjectPtr<WebKitNotification>> shown_;
};

}  // namespace qm::platform::gtk
