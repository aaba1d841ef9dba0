// The badge of the Linux client: the count on the launcher entry, through
// the com.canonical.Unity.LauncherEntry "Update" signal on the session bus
// that docks and shell extensions read, and the window's urgency hint while
// the window is not focused.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <string>

#include "platform/gtk/gobject_ptr.hpp"
#include "webhost/badge.hpp"

namespace qm::platform::gtk {

class LauncherBadge {
 public:
  // desktopId: the file name of the client's desktop entry.
  LauncherBadge(GtkWindow* window, std::string_view desktopId);
  LauncherBadge(const LauncherBadge&) = delete;
  LauncherBadge& operator=(const LauncherBadge&) = delete;
  // Takes a count off the launcher entry: it is the window's, not the
  // user's setting.
  ~LauncherBadge();

  void show(const webhost::Badge& badge);

 private:
  static void onActiveChanged(GObject* window, GParamSpec* property, gpointer self);
  void emitUpdate(const webhost::Badge& badge);

  GtkWindow* window_;  // outlives this object
  std::string appUri_;
  std::string objectPath_;
  GObjectPtr<GDBusConnection> bus_;
  bool busFailed_ = false;  // reported once; the urgency hint still works
  bool counted_ = false;    // a count is on the launcher entry
};

}  // namespace qm::platform::gtk
