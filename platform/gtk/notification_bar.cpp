#include "platform/gtk/notification_bar.hpp"

namespace qm::platform::gtk {

NotificationBar makeNotificationBar(GtkAlign valign) {
  NotificationBar bar;
  // Hidden, it takes no room and no input; the window's show-all leaves it.
  GtkWidget* frame = gtk_frame_new(nullptr);
  bar.frame.reset(GTK_WIDGET(g_object_ref_sink(frame)));
  gtk_widget_set_no_show_all(frame, TRUE);
  gtk_widget_set_halign(frame, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(frame, valign);
  gtk_style_context_add_class(gtk_widget_get_style_context(frame), "app-notification");
  bar.row = GTK_BOX(gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12));
  bar.label = GTK_LABEL(gtk_label_new(nullptr));
  gtk_box_pack_start(bar.row, GTK_WIDGET(bar.label), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(frame), GTK_WIDGET(bar.row));
  return bar;
}

}  // namespace qm::platform::gtk
