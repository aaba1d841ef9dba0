/*
 * Puts an icon with a two-entry menu in the desktop's notification area, as two D-Bus objects on
 * the session bus that the area's host reads and calls. Construction only starts the work: once
 * the bus connection arrives, the objects are exported, a bus name is requested and the watcher is
 * watched, and the icon is registered each time the watcher appears. It counts as shown from the
 * moment the registration is accepted until the watcher vanishes, which is then passed on to the
 * owner. Clicks on the icon and on menu entries meet in one function that runs the settings'
 * handlers. The callbacks get the object as a raw pointer, so the destructor cancels or withdraws
 * what construction set going.
 */
#include "platform/gtk/notification_icon.hpp"

#include <unistd.h>

#include <utility>

namespace qm::platform::gtk {

namespace {

constexpr char watcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char watcherPath[] = "/StatusNotifierWatcher";
// Registration passes the bus name alone, and a host then looks for the item at this path, so it
// can't be chosen freely. The menu's path can, as the host learns it from the item's Menu
// property.
constexpr char itemPath[] = "/StatusNotifierItem";
constexpr char menuPath[] = "/MenuBar";
// Menu ids. 0 is the menu's root in dbusmenu, and the range test in onMenuCall takes quitItem as
// the highest id, so a new entry has to move that bound, and also needs its own label and action.
constexpr int openItem = 1;
constexpr int quitItem = 2;

// The two interfaces as the freedesktop StatusNotifierItem and the dbusmenu
// (protocol version 3) describe them: every member a host may call.
constexpr char introspection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/><arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/><arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/><arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/><arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/><arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/><arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/><arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/><arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/><arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated"><arg name="revision" type="u"/><arg name="parent" type="i"/></signal>
    <signal name="ItemActivationRequested"><arg name="id" type="i"/><arg name="timestamp" type="u"/></signal>
  </interface>
</node>)xml";

// Parsed once, on first use, and kept for the life of the process. The order of the interfaces in
// the XML matters: onBus picks them by index, the item first and the menu second.
GDBusNodeInfo* interfaces() {
  static GDBusNodeInfo* const info = g_dbus_node_info_new_for_xml(introspection, nullptr);
  return info;
}

// Tells the destructor's cancellation, which is expected and stays silent, from a failure worth a
// warning.
bool cancelled(const GError* error) { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) != FALSE; }

// dbusmenu labels take "_" as the mnemonic mark: a literal one is doubled.
std::string menuLabel(std::string_view text) {
  // "save_all" becomes "save__all", which the host draws with one underscore and no mnemonic.
  std::string label;
  for (const char c : text) {
    label += c;
    if (c == '_') label += '_';
  }
  return label;
}

// a(iiay): one pixmap of 32-bit ARGB pixels in network byte order.
GVariant* iconPixmaps(const shell::WindowIcon& icon) {
  GVariantBuilder list;
  g_variant_builder_init(&list, G_VARIANT_TYPE("a(iiay)"));
  const auto pixels = static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height);
  // The pixel data must be exactly width * height * 4 bytes, 1024 for a 16 by 16 icon. With any
  // other size, or a dimension of zero or less, the array stays empty, which keeps the loop below
  // within the source buffer. A negative dimension makes the product above meaningless, but it is
  // not used then.
  if (icon.width > 0 && icon.height > 0 && icon.rgba.size() == pixels * 4) {
    std::vector<std::uint8_t> argb(pixels * 4);
    for (std::size_t i = 0; i < pixels; ++i) {
      // Alpha moves from last to first: the RGBA bytes 10 20 30 FF become FF 10 20 30. Writing
      // single bytes gives network order on any machine.
      argb[i * 4] = icon.rgba[i * 4 + 3];
      argb[i * 4 + 1] = icon.rgba[i * 4];
      argb[i * 4 + 2] = icon.rgba[i * 4 + 1];
      argb[i * 4 + 3] = icon.rgba[i * 4 + 2];
    }
    // Copies the bytes, so argb may go at the end of the block.
    GVariant* bytes = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
    g_variant_builder_add(&list, "(ii@ay)", icon.width, icon.height, bytes);
  }
  return g_variant_builder_end(&list);
}

// With no children to infer it from, the element type has to be given. The result is floating, and
// whoever puts it in a container or returns it to GDBus hands over its ownership.
GVariant* emptyPixmaps() { return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0); }

}  // namespace

// The bus name carries the process id, so process 4321 asks for
// "org.kde.StatusNotifierItem-4321-1". The final 1 is fixed, which makes the name unique per
// process and not per icon.
NotificationIcon::NotificationIcon(shell::NotificationIconSettings settings, std::string itemId,
                                   std::function<void()> onWatcherGone)
    : settings_(std::move(settings)),
      itemId_(std::move(itemId)),
      busName_("org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1"),
      onWatcherGone_(std::move(onWatcherGone)),
      cancellable_(g_cancellable_new()) {
  // Returns at once; the rest of the setup runs in onBus from the main loop. The object must stay
  // at this address, as its pointer is now with GLib.
  g_bus_get(G_BUS_TYPE_SESSION, cancellable_.get(), &NotificationIcon::onBus, this);
}

// Cancelling makes a pending bus or registration call finish with the cancelled error, and its
// callback then leaves the dead object alone. An id of 0 marks a step that setup never reached,
// and registrations_ is empty when no bus came, so this works at whatever point setup stopped.
NotificationIcon::~NotificationIcon() {
  g_cancellable_cancel(cancellable_.get());
  if (watcherWatch_ != 0) g_bus_unwatch_name(watcherWatch_);
  if (nameOwner_ != 0) g_bus_unown_name(nameOwner_);
  for (const guint registration : registrations_) g_dbus_connection_unregister_object(bus_.get(), registration);
}

// Runs on success, on failure and after cancellation. In the last case data points at a destroyed
// object, so it may be used only below the error check.
void NotificationIcon::onBus(GObject*, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(result, &error);
  if (error != nullptr) {
    // Cancelled: the icon is gone. Otherwise there is no session bus, and
    // so no notification area either: the window closes as without it.
    if (!cancelled(error)) g_warning("no notification-area icon: %s", error->message);
    g_error_free(error);
    return;
  }
  auto& self = *static_cast<NotificationIcon*>(data);
  self.bus_.reset(bus);
  static const GDBusInterfaceVTable itemTable{
      &NotificationIcon::onItemCall, &NotificationIcon::onItemProperty, nullptr, {}};
  static const GDBusInterfaceVTable menuTable{
      &NotificationIcon::onMenuCall, &NotificationIcon::onMenuProperty, nullptr, {}};
  // The position in this array is also the index into the parsed interfaces, so the two orders
  // must agree.
  const std::pair<const char*, const GDBusInterfaceVTable*> objects[] = {{itemPath, &itemTable},
                                                                         {menuPath, &menuTable}};
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    const guint registration = g_dbus_connection_register_object(bus, objects[i].first, interfaces()->interfaces[i],
                                                                 objects[i].second, data, nullptr, &error);
    // Setup ends here without a name or a watch, so the icon never counts as shown.
    if (registration == 0) {
      g_warning("no notification-area icon: %s", error->message);
      g_error_free(error);
      return;
    }
    // Kept one by one, so that if the second object fails the destructor still withdraws the
    // first.
    self.registrations_.push_back(registration);
  }
  // The name is requested after the objects exist, so a host that finds it can read them at once,
  // and before the watch starts, so the request goes out ahead of the registration that mentions
  // it.
  self.nameOwner_ = g_bus_own_name_on_connection(bus, self.busName_.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE, nullptr,
                                                 nullptr, nullptr, nullptr);
  self.watcherWatch_ = g_bus_watch_name_on_connection(bus, watcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                      &NotificationIcon::onWatcherAppeared,
                                                      &NotificationIcon::onWatcherVanished, data, nullptr);
}

// Runs when the watch finds a watcher already there and again whenever a new one takes the name,
// so a restarted panel gets the icon back without further work.
void NotificationIcon::onWatcherAppeared(GDBusConnection* bus, const gchar*, const gchar*, gpointer data) {
  auto& self = *static_cast<NotificationIcon*>(data);
  g_dbus_connection_call(bus, watcherName, watcherPath, watcherName, "RegisterStatusNotifierItem",
                         g_variant_new("(s)", self.busName_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                         self.cancellable_.get(), &NotificationIcon::onRegistered, data);
}

// Only an accepted registration sets shown_. As in onBus, data may be dangling after an error and
// is not touched on that path.
void NotificationIcon::onRegistered(GObject* source, GAsyncResult* result, gpointer data) {
  GError* error = nullptr;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
  if (error != nullptr) {
    if (!cancelled(error)) g_warning("the notification area refused the icon: %s", error->message);
    g_error_free(error);
    return;
  }
  g_variant_unref(reply);
  static_cast<NotificationIcon*>(data)->shown_ = true;
}

// GLib also calls this at the start when no watcher is running. The exchange lets the owner hear
// of a loss only if the icon had been accepted, and once per acceptance.
void NotificationIcon::onWatcherVanished(GDBusConnection*, const gchar*, gpointer data) {
  auto& self = *static_cast<NotificationIcon*>(data);
  if (!std::exchange(self.shown_, false)) return;
  if (self.onWatcherGone_) self.onWatcherGone_();
}

// Answers the host's property reads, each with a new value that GDBus takes over. A null return
// must come with error set, so a property added to the XML needs a branch here too.
GVariant* NotificationIcon::onItemProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           const gchar* property, GError** error, gpointer data) {
  const auto& self = *static_cast<NotificationIcon*>(data);
  const std::string_view name = property;
  if (name == "Category") return g_variant_new_string("ApplicationStatus");
  if (name == "Id") return g_variant_new_string(self.itemId_.c_str());
  if (name == "Title") return g_variant_new_string(self.settings_.tooltip.c_str());
  if (name == "Status") return g_variant_new_string("Active");
  if (name == "WindowId") return g_variant_new_int32(0);
  if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName") {
    return g_variant_new_string("");
  }
  if (name == "IconPixmap") return iconPixmaps(self.settings_.icon);
  if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") return emptyPixmaps();
  if (name == "ToolTip") {
    // The @ takes a ready-made value of the type after it, here the empty pixmap list.
    return g_variant_new("(s@a(iiay)ss)", "", emptyPixmaps(), self.settings_.tooltip.c_str(), "");
  }
  if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
  if (name == "Menu") return g_variant_new_object_path(menuPath);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

void NotificationIcon::onItemCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                  GVariant*, GDBusMethodInvocation* invocation, gpointer data) {
  auto& self = *static_cast<NotificationIcon*>(data);
  // Each method is answered with an empty reply, and before the action runs, so the host does not
  // wait for the window to open.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  // A click on the icon opens the window; the host draws the menu itself
  // from the dbusmenu object, so ContextMenu and Scroll have nothing to do.
  if (std::string_view(method) == "Activate" || std::string_view(method) == "SecondaryActivate") {
    self.runMenuItem(openItem);
  }
}

// Builds the whole property set of one id. Every id other than 0 and openItem gets the quit label,
// so callers check the id first. The result is floating: a container takes it over through @, any
// other caller has to sink and release it.
GVariant* NotificationIcon::menuItemProperties(int id) const {
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  if (id == 0) {
    g_variant_builder_add(&properties, "{sv}", "children-display", g_variant_new_string("submenu"));
  } else {
    const std::string label = menuLabel(id == openItem ? settings_.openLabel : settings_.quitLabel);
    g_variant_builder_add(&properties, "{sv}", "label", g_variant_new_string(label.c_str()));
    g_variant_builder_add(&properties, "{sv}", "enabled", g_variant_new_boolean(TRUE));
    g_variant_builder_add(&properties, "{sv}", "visible", g_variant_new_boolean(TRUE));
  }
  return g_variant_builder_end(&properties);
}

// The tree is one level deep: root 0 holds entries 1 and 2, each with an empty child list. Each
// child is wrapped in a variant, as the layout's "av" type demands.
GVariant* NotificationIcon::menuLayout() const {
  GVariantBuilder children;
  g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
  for (const int id : {openItem, quitItem}) {
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0);
    g_variant_builder_add(&children, "v", g_variant_new("(i@a{sv}@av)", id, menuItemProperties(id), none));
  }
  return g_variant_new("(i@a{sv}@av)", 0, menuItemProperties(0), g_variant_builder_end(&children));
}

// Like menuItemProperties, treats every id but openItem as quit, so callers pass only those two. A
// handler that was not set is skipped.
void NotificationIcon::runMenuItem(int id) {
  const auto& action = id == openItem ? settings_.onOpen : settings_.onQuit;
  if (action) action();
}

void NotificationIcon::onMenuCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  auto& self = *static_cast<NotificationIcon*>(data);
  const std::string_view name = method;
  const auto known = [](gint32 id) { return id >= 0 && id <= quitItem; };
  if (name == "GetLayout") {
    gint32 parent = 0;
    g_variant_get_child(parameters, 0, "i", &parent);
    // Only the root has children, so a layout is given for parent 0 alone.
    if (parent != 0) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no submenu %d",
                                            parent);
      return;
    }
    // The set of entries is fixed, so the revision stays at 1, and the AboutToShow replies below
    // report that nothing needs an update.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u@(ia{sv}av))", 1u, self.menuLayout()));
  } else if (name == "GetGroupProperties") {
    GVariantIter* ids = nullptr;
    g_variant_get_child(parameters, 0, "ai", &ids);
    GVariantBuilder result;
    g_variant_builder_init(&result, G_VARIANT_TYPE("a(ia{sv})"));
    gint32 id = 0;
    while (g_variant_iter_next(ids, "i", &id)) {
      // Unknown ids are left out without an error: a request for 0, 2 and 9 returns entries for 0
      // and 2.
      if (known(id)) g_variant_builder_add(&result, "(i@a{sv})", id, self.menuItemProperties(id));
    }
    g_variant_iter_free(ids);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@a(ia{sv}))", g_variant_builder_end(&result)));
  } else if (name == "GetProperty") {
    gint32 id = 0;
    const gchar* property = nullptr;
    g_variant_get(parameters, "(i&s)", &id, &property);
    GVariant* properties = known(id) ? self.menuItemProperties(id) : nullptr;
    GVariant* value = properties != nullptr ? g_variant_lookup_value(properties, property, nullptr) : nullptr;
    // The looked-up value holds its own reference, so the set can go first. Sinking turns the
    // floating reference into an owned one, which the unref then releases.
    if (properties != nullptr) g_variant_unref(g_variant_ref_sink(properties));
    // An unknown id and an unknown property end in the same error.
    if (value == nullptr) {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s",
                                            property);
      return;
    }
    // The value is not floating, so the tuple adds a reference of its own and ours is dropped
    // after it.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
    g_variant_unref(value);
  } else if (name == "Event") {
    gint32 id = 0;
    const gchar* event = nullptr;
    g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
    // Other events, such as hovering, and clicks on the root or an unknown id are answered but do
    // nothing.
    const bool clicked = std::string_view(event) == "clicked" && (id == openItem || id == quitItem);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    if (clicked) self.runMenuItem(id);
  } else if (name == "EventGroup") {
    GVariantIter* events = nullptr;
    g_variant_get_child(parameters, 0, "a(isvu)", &events);
    // Clicks are gathered first and run after the reply, in the order they came. Clicks on 1, 7
    // and 0 give the error list [7] and run entry 1 only.
    std::vector<int> clicked;
    GVariantBuilder errors;
    g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
    gint32 id = 0;
    const gchar* event = nullptr;
    while (g_variant_iter_next(events, "(i&svu)", &id, &event, nullptr, nullptr)) {
      if (!known(id)) {
        g_variant_builder_add(&errors, "i", id);
      } else if (std::string_view(event) == "clicked" && id != 0) {
        clicked.push_back(id);
      }
    }
    g_variant_iter_free(events);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai)", g_variant_builder_end(&errors)));
    for (const int item : clicked) self.runMenuItem(item);
  } else if (name == "AboutToShow") {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
  } else if (name == "AboutToShowGroup") {
    GVariant* none = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    GVariant* noErrors = g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(@ai@ai)", none, noErrors));
  } else {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD, "no method %s",
                                          method);
  }
}

// The answers are constants, so the object pointer is left unused. The version must match the
// protocol that the XML describes.
GVariant* NotificationIcon::onMenuProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                           const gchar* property, GError** error, gpointer) {
  const std::string_view name = property;
  if (name == "Version") return g_variant_new_uint32(3);
  if (name == "TextDirection") return g_variant_new_string("ltr");
  if (name == "Status") return g_variant_new_string("normal");
  if (name == "IconThemePath") return g_variant_new_strv(nullptr, 0);
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", property);
  return nullptr;
}

}  // namespace qm::platform::gtk
