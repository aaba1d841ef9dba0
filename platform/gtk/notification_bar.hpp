// The small in-window bar the downloads and the permission prompts lay over
// the page: a frame in the theme's notification style holding one row, a
// label first and the caller's buttons after it.
#pragma once

#include <gtk/gtk.h>

#include "platform/gtk/gobject_ptr.hpp"

namespace qm::platform::gtk {

struct NotificationBar {
  GObjectPtr<GtkWidget> frame;  // hidden until shown, and kept hidden by the window's show-all
  GtkBox* row = nullptr;        // owned by frame
  GtkLabel* label = nullptr;    // owned by frame, packed first in row
};

// A bar centred at the top or bottom edge (valign). The caller packs its
// buttons at the end of the row, then calls gtk_widget_show_all on the row.
[[nodiscard]] NotificationBar makeNotificationBar(GtkAlign valign);

}  // namespace qm::platform::gtk
