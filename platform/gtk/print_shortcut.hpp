// Ctrl+P prints the page through the GTK print dialog, as window.print()
// does; WebKitGTK binds no key to printing of its own.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/gtk/gobject_ptr.hpp"

namespace qm::platform::gtk {

class PrintShortcut {
 public:
  PrintShortcut(GtkWindow* window, WebKitWebView* view);
  PrintShortcut(const PrintShortcut&) = delete;
  PrintShortcut& operator=(const PrintShortcut&) = delete;
  ~PrintShortcut();

 private:
  static gboolean onActivate(GtkAccelGroup* group, GObject* window, guint key, GdkModifierType modifiers,
                             gpointer self);

  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GtkAccelGroup> accelerators_;
};

}  // namespace qm::platform::gtk
