#include "platform/gtk/print_shortcut.hpp"

namespace qm::platform::gtk {

PrintShortcut::PrintShortcut(GtkWindow* window, WebKitWebView* view)
    : window_(GTK_WINDOW(g_object_ref(window))),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      accelerators_(gtk_accel_group_new()) {
  GClosure* closure = g_cclosure_new(reinterpret_cast<GCallback>(&PrintShortcut::onActivate), this, nullptr);
  gtk_accel_group_connect(accelerators_.get(), GDK_KEY_p, GDK_CONTROL_MASK, GTK_ACCEL_VISIBLE, closure);
  gtk_window_add_accel_group(window_.get(), accelerators_.get());
}

PrintShortcut::~PrintShortcut() {
  gtk_accel_group_disconnect_key(accelerators_.get(), GDK_KEY_p, GDK_CONTROL_MASK);
  // A destroyed window has dropped its groups already.
  if (g_slist_find(gtk_accel_groups_from_object(G_OBJECT(window_.get())), accelerators_.get()) != nullptr) {
    gtk_window_remove_accel_group(window_.get(), accelerators_.get());
  }
}

gboolean PrintShortcut::onActivate(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer data) {
  auto& self = *static_cast<PrintShortcut*>(data);
  // The page may have closed its web view; the window stays without one.
  if (gtk_widget_get_parent(GTK_WIDGET(self.view_.get())) == nullptr) return FALSE;
  WebKitPrintOperation* operation = webkit_print_operation_new(self.view_.get());
  // The operation lives until printing ends, or until the dialog is
  // cancelled.
  g_signal_connect(operation, "finished", reinterpret_cast<GCallback>(&g_object_unref), nullptr);
  if (webkit_print_operation_run_dialog(operation, self.window_.get()) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL) {
    g_signal_handlers_disconnect_by_func(operation, reinterpret_cast<gpointer>(&g_object_unref), nullptr);
    g_object_unref(operation);
  }
  return TRUE;
}

}  // namespace qm::platform::gtk
