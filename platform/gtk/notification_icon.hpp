// The program's StatusNotifierItem on the session bus, with its menu as a
// com.canonical.dbusmenu object: the notification-area icon of desktops
// whose panel hosts such items. Shown while a StatusNotifierWatcher owns
// its name on the bus; registered again whenever a watcher (re)appears.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gtk/gobject_ptr.hpp"
#include "shell/window_host.hpp"

namespace qm::platform::gtk {

class NotificationIcon {
 public:
  // Connects to the session bus in the background. onWatcherGone runs on
  // the main thread when the watcher that showed the icon leaves the bus.
  NotificationIcon(shell::NotificationIconSettings settings, std::string itemId, std::function<void()> onWatcherGone);
  NotificationIcon(const NotificationIcon&) = delete;
  NotificationIcon& operator=(const NotificationIcon&) = delete;
  ~NotificationIcon();

  // Whether a watcher has taken the item.
  [[nodiscard]] bool shown() const { return shown_; }

 private:
  static void onBus(GObject* source, GAsyncResult* result, gpointer self);
  static void onWatcherAppeared(GDBusConnection* bus, const gchar* name, const gchar* owner, gpointer self);
  static void onWatcherVanished(GDBusConnection* bus, const gchar* name, gpointer self);
  static void onRegistered(GObject* source, GAsyncResult* result, gpointer self);
  static void onItemCall(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                         const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onItemProperty(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                                  const gchar* property, GError** error, gpointer self);
  static void onMenuCall(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                         const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
  static GVariant* onMenuProperty(GDBusConnection* bus, const gchar* sender, const gchar* path, const gchar* interface,
                                  const gchar* property, GError** error, gpointer self);

  [[nodiscard]] GVariant* menuLayout() const;
  [[nodiscard]] GVariant* menuItemProperties(int id) const;
  void runMenuItem(int id);

  shell::NotificationIconSettings settings_;
  std::string itemId_;
  std::string busName_;
  std::function<void()> onWatcherGone_;
  GObjectPtr<GCancellable> cancellable_;
  GObjectPtr<GDBusConnection> bus_;
  std::vector<guint> registrations_;
  guint nameOwner_ = 0;
  guint watcherWatch_ = 0;
  bool shown_ = false;
};

}  // namespace qm::platform::gtk
