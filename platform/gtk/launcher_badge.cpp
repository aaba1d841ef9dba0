#include "platform/gtk/launcher_badge.hpp"

#include <cstdio>

namespace qm::platform::gtk {
namespace {

constexpr char launcherEntryInterface[] = "com.canonical.Unity.LauncherEntry";
constexpr char objectPathBase[] = "/com/canonical/unity/launcherentry/";

}  // namespace

LauncherBadge::LauncherBadge(GtkWindow* window, std::string_view desktopId)
    : window_(window), appUri_("application://" + std::string(desktopId)) {
  // Listeners match the signal by its interface and its first argument; the
  // path only has to be a valid object path of our own, one per entry.
  objectPath_ = objectPathBase + std::to_string(g_str_hash(appUri_.c_str()));
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(&LauncherBadge::onActiveChanged), this);
}

LauncherBadge::~LauncherBadge() {
  g_signal_handlers_disconnect_by_data(window_, this);
  if (counted_) emitUpdate(webhost::Badge{});
}

void LauncherBadge::show(const webhost::Badge& badge) {
  // Asks for attention only while the user is elsewhere; focusing the
  // window takes the hint away again.
  const bool attention = badge.kind != webhost::Badge::Kind::none && gtk_window_is_active(window_) == FALSE;
  gtk_window_set_urgency_hint(window_, attention ? TRUE : FALSE);
  emitUpdate(badge);
}

void LauncherBadge::emitUpdate(const webhost::Badge& badge) {
  if (!bus_ && !busFailed_) {
    GError* error = nullptr;
    bus_ = adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus_) {
      busFailed_ = true;
      std::fprintf(stderr, "the launcher badge cannot reach the session bus: %s\n",
                   error != nullptr ? error->message : "unknown error");
      g_clear_error(&error);
    }
  }
  if (!bus_) return;
  // The launcher entry shows a number only: the flag asks for attention
  // through the urgency hint alone.
  const bool counted = badge.kind == webhost::Badge::Kind::count;
  counted_ = counted;
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(static_cast<gint64>(badge.count)));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(counted ? TRUE : FALSE));
  GError* error = nullptr;
  if (g_dbus_connection_emit_signal(bus_.get(), nullptr, objectPath_.c_str(), launcherEntryInterface, "Update",
                                    g_variant_new("(sa{sv})", appUri_.c_str(), &properties), &error) == FALSE) {
    std::fprintf(stderr, "cannot update the launcher badge: %s\n", error != nullptr ? error->message : "unknown error");
    g_clear_error(&error);
  }
}

void LauncherBadge::onActiveChanged(GObject* window, GParamSpec*, gpointer) {
  if (gtk_window_is_active(GTK_WINDOW(window)) != FALSE) gtk_window_set_urgency_hint(GTK_WINDOW(window), FALSE);
}

}  // namespace qm::platform::gtk
