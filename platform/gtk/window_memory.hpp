// The main window's size, position and maximised state, kept in the profile
// folder's placement file (shell/window_placement.hpp) and put back when
// the window is next made. GTK's sizes and positions are logical pixels, the
// same on a monitor of any scale, so the file's dpi is always 96.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>

#include "platform/gtk/gobject_ptr.hpp"
#include "shell/window_placement.hpp"

namespace qm::platform::gtk {

class WindowMemory {
 public:
  // Places the window, which is not shown yet, where the file says, and
  // follows it from then on.
  WindowMemory(GtkWindow* window, const std::filesystem::path& profileFolder);
  WindowMemory(const WindowMemory&) = delete;
  WindowMemory& operator=(const WindowMemory&) = delete;
  // Writes what it has not written yet.
  ~WindowMemory();

  // Writes the window's state now when it changed since the last write:
  // called before the window goes, as moves and resizes are written a
  // little after they end.
  void save();

 private:
  static gboolean onChange(GtkWidget* widget, GdkEvent* event, gpointer self);
  static gboolean onQuiet(gpointer self);
  void restore();
  void record();

  GObjectPtr<GtkWindow> window_;
  std::filesystem::path file_;
  shell::WindowPlacement current_;
  std::optional<shell::WindowPlacement> written_;
  guint pending_ = 0;  // the timeout that writes after a change
};

}  // namespace qm::platform::gtk
