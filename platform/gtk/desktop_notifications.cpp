/*
 * Passes the web view's notifications to the session's notification service and brings clicks and
 * closes back to the page. onShow looks for the bus at the first notification and queues until
 * onBus answers; send then issues Notify, and onNotified files the notification in shown_ under
 * the id it gets. A notification thus moves from waitingForBus_ to sending_ to shown_, and the
 * destructor walks all three to disconnect its handlers. A page may close its notification at any
 * of these stages, so early closes are marked on the object and acted on later.
 */
#include "platform/gtk/desktop_notifications.hpp"

#include <memory>

namespace qm::platform::gtk {

namespace {

constexpr char serviceName[] = "org.freedesktop.Notifications";
constexpr char servicePath[] = "/org/freedesktop/Notifications";
constexpr char serviceInterface[] = "org.freedesktop.Notifications";
// Set on a notification the page closed before the service gave its id.
constexpr char closedEarlyKey[] = "quillmere-closed-early";

// Carries one Notify call to its reply. owner is a bare pointer, to be used only once the reply is
// known not to be a cancellation; the reference keeps the notification alive until then.
struct NotifyCall {
  DesktopNotifications* owner;
  GObjectPtr<WebKitNotification> notification;
};

bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE; }

}  // namespace

DesktopNotifications::DesktopNotifications(WebKitWebView* view, std::string appName, std::function<void()> present)
    : view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      appName_(std::move(appName)),
      present_(std::move(present)),
      cancellable_(g_cancellable_new()) {
  g_signal_connect(view_.get(), "show-notification", reinterpret_cast<GCallback>(&DesktopNotifications::onShow), this);
}

DesktopNotifications::~DesktopNotifications() {
  // Pending bus and Notify calls still finish after this object is gone. Cancelling makes them end
  // with G_IO_ERROR_CANCELLED, which onBus and onNotified check before they touch the object.
  g_cancellable_cancel(cancellable_.get());
  // The signal handlers hold this as a plain pointer, and the view and notifications may outlive
  // it, so each connection has to be cut here.
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  for (auto& [id, notification] : shown_) g_signal_handlers_disconnect_by_data(notification.get(), this);
  for (auto& notification : waitingForBus_) g_signal_handlers_disconnect_by_data(notification.get(), this);
  for (auto& notification : sending_) g_signal_handlers_disconnect_by_data(notification.get(), this);
  if (subscription_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), subscription_);
}

gboolean DesktopNotifications::onShow(WebKitWebView*, WebKitNotification* notification, gpointer data) {
  auto& self = *static_cast<DesktopNotifications*>(data);
  if (self.busState_ == Bus::absent) return TRUE;  // nowhere to show it; the page is not told otherwise
  // Connected before the notification is queued or sent, so that a close during either wait is
  // noticed.
  g_signal_connect(notification, "closed", reinterpret_cast<GCallback>(&DesktopNotifications::onClosedByPage), data);
  switch (self.busState_) {
    case Bus::absent: break;
    case Bus::ready: self.send(notification); break;
    case Bus::unknown:
      // The bus is looked for only once a notification is to be shown, so a
      // session without notifications never starts a bus.
      self.busState_ = Bus::connecting;
      g_bus_get(G_BUS_TYPE_SESSION, self.cancellable_.get(), &DesktopNotifications::onBus, data);
      // The notification that starts the lookup waits in the same queue as those that arrive
      // during it.
      [[fallthrough]];
    case Bus::connecting: self.waitingForBus_.emplace_back(WEBKIT_NOTIFICATION(g_object_ref(notification))); break;
  }
  return TRUE;
}

void DesktopNotifications::onBus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  // This check comes before data is cast, because after a cancellation data points to a destroyed
  // object.
  if (error != nullptr && cancelled(error)) {
    g_error_free(error);
    return;  // the window is gone
  }
  auto& self = *static_cast<DesktopNotifications*>(data);
  if (error != nullptr) g_error_free(error);
  // The queue is taken out whole, leaving the member empty whichever way the lookup ended.
  std::vector<GObjectPtr<WebKitNotification>> waiting = std::move(self.waitingForBus_);
  self.waitingForBus_.clear();
  if (bus == nullptr) {
    self.busState_ = Bus::absent;
    for (auto& notification : waiting) g_signal_handlers_disconnect_by_data(notification.get(), data);
    return;
  }
  // The finish call returned a reference of our own, which bus_ takes over without adding another.
  self.bus_.reset(bus);
  self.busState_ = Bus::ready;
  // The null signal name lets both ActionInvoked and NotificationClosed through to the one
  // handler.
  self.subscription_ = g_dbus_connection_signal_subscribe(self.bus_.get(), serviceName, serviceInterface, nullptr,
                                                          servicePath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                                          &DesktopNotifications::onServiceSignal, data, nullptr);
  for (auto& notification : waiting) {
    // The page closed this one while the bus was being looked for; its handler is already
    // disconnected, so it is simply dropped.
    if (g_object_get_data(G_OBJECT(notification.get()), closedEarlyKey) != nullptr) continue;
    self.send(notification.get());
  }
}

void DesktopNotifications::send(WebKitNotification* notification) {
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  // Services that understand markup in the body would read the page's text
  // as markup.
  GCharPtr escaped(g_markup_escape_text(body != nullptr ? body : "", -1));
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  // Actions are listed as pairs of key and label. The key "default" stands for a click on the
  // notification itself, and onServiceSignal compares against it.
  g_variant_builder_add(&actions, "s", "default");
  g_variant_builder_add(&actions, "s", "Open");
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // The 0 means that no earlier notification is replaced, and the -1 leaves the display time to
  // the service. g_variant_new uses up both builders, so they need no clearing.
  GVariant* parameters = g_variant_new("(susssasa{sv}i)", appName_.c_str(), 0u, "", title != nullptr ? title : "",
                                       escaped.get(), &actions, &hints, -1);
  // Held here as well as in the call, so that the destructor can find the notification and
  // disconnect it while the reply is outstanding.
  sending_.emplace_back(WEBKIT_NOTIFICATION(g_object_ref(notification)));
  auto* call = new NotifyCall{this, GObjectPtr<WebKitNotification>(WEBKIT_NOTIFICATION(g_object_ref(notification)))};
  g_dbus_connection_call(bus_.get(), serviceName, servicePath, serviceInterface, "Notify", parameters,
                         G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1, cancellable_.get(),
                         &DesktopNotifications::onNotified, call);
}

void DesktopNotifications::onNotified(GObject* source, GAsyncResult* result, gpointer data) {
  // Taking ownership first frees the call on every return below, the cancelled one included.
  std::unique_ptr<NotifyCall> call(static_cast<NotifyCall*>(data));
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (reply == nullptr && cancelled(error)) {
    g_error_free(error);
    return;  // the window is gone
  }
  DesktopNotifications& self = *call->owner;
  std::erase_if(self.sending_, [&](const auto& sent) { return sent.get() == call->notification.get(); });
  if (reply == nullptr) {
    // No service, or it refused: the notification is not shown.
    g_signal_handlers_disconnect_by_data(call->notification.get(), call->owner);
    g_error_free(error);
    return;
  }
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  // The page closed it while Notify was under way. Only now is there an id to withdraw it by, and
  // it never enters shown_.
  if (g_object_get_data(G_OBJECT(call->notification.get()), closedEarlyKey) != nullptr) {
    self.closeShown(id);
    return;
  }
  self.shown_[id] = std::move(call->notification);
}

void DesktopNotifications::onClosedByPage(WebKitNotification* notification, gpointer data) {
  auto& self = *static_cast<DesktopNotifications*>(data);
  g_signal_handlers_disconnect_by_data(notification, data);
  for (auto it = self.shown_.begin(); it != self.shown_.end(); ++it) {
    if (it->second.get() != notification) continue;
    const guint32 id = it->first;
    // Erased before the service is told, so the NotificationClosed signal that answers finds no
    // entry and is ignored.
    self.shown_.erase(it);
    self.closeShown(id);
    return;
  }
  // Not shown yet: it is withdrawn as soon as the service names it.
  g_object_set_data(G_OBJECT(notification), closedEarlyKey, GINT_TO_POINTER(1));
}

void DesktopNotifications::closeShown(guint32 id) {
  if (bus_ == nullptr) return;
  // The call has no callback and no cancellable: its outcome is not looked at, and destroying this
  // object does not cancel it.
  g_dbus_connection_call(bus_.get(), serviceName, servicePath, serviceInterface, "CloseNotification",
                         g_variant_new("(u)", id), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void DesktopNotifications::onServiceSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           const gchar* signal, GVariant* parameters, gpointer data) {
  auto& self = *static_cast<DesktopNotifications*>(data);
  guint32 id = 0;
  // The type is checked first because g_variant_get requires a matching format. The action text is
  // borrowed from parameters and is not freed.
  if (g_strcmp0(signal, "ActionInvoked") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto found = self.shown_.find(id);
    // Ids missing from shown_ are ignored, whether already closed or never ours.
    if (found == self.shown_.end() || g_strcmp0(action, "default") != 0) return;
    // A reference of our own, since presenting the window or the page's click handler may lead to
    // a close that erases the entry.
    GObjectPtr<WebKitNotification> notification(WEBKIT_NOTIFICATION(g_object_ref(found->second.get())));
    if (self.present_) self.present_();
    webkit_notification_clicked(notification.get());
  } else if (g_strcmp0(signal, "NotificationClosed") == 0 && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    g_variant_get(parameters, "(uu)", &id, nullptr);
    const auto found = self.shown_.find(id);
    if (found == self.shown_.end()) return;
    GObjectPtr<WebKitNotification> notification = std::move(found->second);
    self.shown_.erase(found);
    // Without this, the close below would call onClosedByPage, which would no longer find the
    // entry and would mark the notification as closed early.
    g_signal_handlers_disconnect_by_data(notification.get(), data);
    webkit_notification_close(notification.get());  // the page hears its close event
  }
}

}  // namespace qm::platform::gtk
