// Ctrl+plus, Ctrl+minus, Ctrl+0 and Ctrl+wheel zoom the page by the steps of
// shell/zoom_steps.hpp; the level is kept in the profile folder and set
// again when the window is next made. WebKitGTK binds no zoom key itself.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>

#include "platform/gtk/gobject_ptr.hpp"

namespace qm::platform::gtk {

class PageZoom {
 public:
  // Reads the saved level, which the owner sets on the view; the keys are
  // the window's and the wheel the view's.
  PageZoom(GtkWindow* window, WebKitWebView* view, const std::filesystem::path& profileFolder);
  PageZoom(const PageZoom&) = delete;
  PageZoom& operator=(const PageZoom&) = delete;
  ~PageZoom();

  // The level the page is to have, as WebKit's zoom level (1.0 = 100 %).
  [[nodiscard]] double level() const { return percent_ / 100.0; }

 private:
  static gboolean onKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean onScroll(GtkWidget* widget, GdkEventScroll* event, gpointer self);
  void change(int percent);

  GObjectPtr<GtkWindow> window_;
  GObjectPtr<WebKitWebView> view_;
  std::filesystem::path file_;
  int percent_;
};

}  // namespace qm::platform::gtk
