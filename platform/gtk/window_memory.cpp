#include "platform/gtk/window_memory.hpp"

#include <cstdio>
#include <vector>

#include "shell/profile_files.hpp"

namespace qm::platform::gtk {

namespace {

// A drag reports a move at every step; the file is written once the window
// has kept still this long.
constexpr guint quietMilliseconds = 300;

std::vector<shell::Monitor> monitorsOf(GdkDisplay* display) {
  std::vector<shell::Monitor> monitors;
  if (display == nullptr) return monitors;
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    monitors.push_back({.workArea = {area.x, area.y, area.width, area.height},
                        .dpi = 96,
                        .primary = gdk_monitor_is_primary(monitor) != FALSE});
  }
  return monitors;
}

}  // namespace

WindowMemory::WindowMemory(GtkWindow* window, const std::filesystem::path& profileFolder)
    : window_(GTK_WINDOW(g_object_ref(window))), file_(profileFolder / shell::placementFileName) {
  restore();
  g_signal_connect(window_.get(), "configure-event", G_CALLBACK(&WindowMemory::onChange), this);
  g_signal_connect(window_.get(), "window-state-event", G_CALLBACK(&WindowMemory::onChange), this);
}

WindowMemory::~WindowMemory() {
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  if (pending_ != 0) {
    g_source_remove(pending_);
    pending_ = 0;
    // The window may be gone by now: what was last recorded is written.
    if (current_ != written_) save();
  }
}

void WindowMemory::restore() {
  const auto text = sys::readSmallFile(file_.string(), shell::largestPlacementFileBytes);
  const auto saved = text && *text ? shell::parsePlacementFile(**text) : std::nullopt;
  if (!saved) return;
  const shell::ScreenRect placed =
      shell::placeOnMonitors(*saved, monitorsOf(gtk_widget_get_display(GTK_WIDGET(window_.get()))));
  gtk_window_set_default_size(window_.get(), placed.width, placed.height);
  gtk_window_move(window_.get(), placed.x, placed.y);
  if (saved->maximised) gtk_window_maximize(window_.get());
  current_ = {.normal = placed, .dpi = 96, .maximised = saved->maximised};
  written_ = saved;
}

gboolean WindowMemory::onChange(GtkWidget*, GdkEvent*, gpointer data) {
  auto& self = *static_cast<WindowMemory*>(data);
  // The maximised state and the size it brings arrive as separate events
  // in either order: the window is read once they have all come.
  if (self.pending_ != 0) g_source_remove(self.pending_);
  self.pending_ = g_timeout_add(quietMilliseconds, &WindowMemory::onQuiet, data);
  return FALSE;  // GTK's own handling goes on
}

gboolean WindowMemory::onQuiet(gpointer data) {
  auto& self = *static_cast<WindowMemory*>(data);
  self.pending_ = 0;
  self.save();
  return G_SOURCE_REMOVE;
}

void WindowMemory::record() {
  GtkWindow* window = window_.get();
  if (gtk_widget_get_realized(GTK_WIDGET(window)) == FALSE) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  const GdkWindowState state = surface != nullptr ? gdk_window_get_state(surface) : GdkWindowState{};
  // Minimised or full screen, the window keeps the state it will come back to.
  if ((state & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_FULLSCREEN)) != 0) return;
  current_.maximised = gtk_window_is_maximized(window) != FALSE;
  // Maximised or tiled, its size is the monitor's: the size it is restored
  // to stays the last one the user gave it.
  if (current_.maximised || (state & GDK_WINDOW_STATE_TILED) != 0) return;
  gtk_window_get_position(window, &current_.normal.x, &current_.normal.y);
  gtk_window_get_size(window, &current_.normal.width, &current_.normal.height);
}

void WindowMemory::save() {
  if (pending_ != 0) {
    g_source_remove(pending_);
    pending_ = 0;
  }
  record();
  if (current_.normal.width <= 0 || current_.normal.height <= 0 || current_ == written_) return;
  if (auto saved = sys::replaceFile(file_.string(), shell::placementFileText(current_)); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().message.c_str());
    return;
  }
  written_ = current_;
}

}  // namespace qm::platform::gtk
