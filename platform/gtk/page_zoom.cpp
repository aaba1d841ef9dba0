/*
 * Turns Ctrl key presses on the window and Ctrl scrolling on the view into zoom steps. Both
 * handlers work out the next percentage from percent_ and hand it to change(), which stores it,
 * applies it to the view and writes it to the file the constructor read. The constructor itself
 * leaves the view's zoom alone.
 */
#include "platform/gtk/page_zoom.hpp"

#include <cstdio>

#include "shell/profile_files.hpp"
#include "shell/zoom_steps.hpp"

namespace qm::platform::gtk {

namespace {

enum class ZoomKey { none, in, out, reset };

// Ctrl with the key that carries "+", "-" or "0" on the main keys or the
// keypad, Shift or not: Ctrl+plus is Ctrl+Shift+equal on many layouts.
ZoomKey zoomKeyOf(const GdkEventKey& event) {
  // The default mask leaves out Caps Lock and Num Lock, so neither stops a shortcut from matching.
  // Shift is then ignored, while Ctrl+Alt+plus still has a modifier left over and is passed on.
  const guint modifiers = static_cast<guint>(event.state) & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  if ((modifiers & ~static_cast<guint>(GDK_SHIFT_MASK)) != static_cast<guint>(GDK_CONTROL_MASK)) return ZoomKey::none;
  switch (event.keyval) {
    case GDK_KEY_plus:
    case GDK_KEY_equal:
    case GDK_KEY_KP_Add: return ZoomKey::in;
    case GDK_KEY_minus:
    case GDK_KEY_underscore:
    case GDK_KEY_KP_Subtract: return ZoomKey::out;
    case GDK_KEY_0:
    case GDK_KEY_KP_0:
    // With Num Lock off, the keypad's 0 arrives as Insert.
    case GDK_KEY_KP_Insert: return ZoomKey::reset;
    default: return ZoomKey::none;
  }
}

}  // namespace

PageZoom::PageZoom(GtkWindow* window, WebKitWebView* view, const std::filesystem::path& profileFolder)
    : window_(GTK_WINDOW(g_object_ref(window))),
      view_(WEBKIT_WEB_VIEW(g_object_ref(view))),
      file_(profileFolder / shell::zoomFileName),
      percent_(shell::defaultZoomPercent) {
  // Both the read result and the text inside it are checked before use. Without a text, or with
  // one that does not parse, percent_ keeps the default set above.
  if (const auto text = sys::readSmallFile(file_.string(), shell::largestZoomFileBytes); text && *text) {
    percent_ = shell::parseZoomFile(**text).value_or(percent_);
  }
  g_signal_connect(window_.get(), "key-press-event", G_CALLBACK(&PageZoom::onKeyPress), this);
  g_signal_connect(view_.get(), "scroll-event", G_CALLBACK(&PageZoom::onScroll), this);
}

PageZoom::~PageZoom() {
  g_signal_handlers_disconnect_by_data(window_.get(), this);
  g_signal_handlers_disconnect_by_data(view_.get(), this);
}

gboolean PageZoom::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto& self = *static_cast<PageZoom*>(data);
  switch (zoomKeyOf(*event)) {
    case ZoomKey::none: return FALSE;
    case ZoomKey::in: self.change(shell::zoomedIn(self.percent_)); break;
    case ZoomKey::out: self.change(shell::zoomedOut(self.percent_)); break;
    case ZoomKey::reset: self.change(shell::defaultZoomPercent); break;
  }
  return TRUE;
}

gboolean PageZoom::onScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
  auto& self = *static_cast<PageZoom*>(data);
  const guint modifiers = static_cast<guint>(event->state) & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
  // Unlike with the keys, Shift counts here: Ctrl+Shift+wheel goes on to the page.
  if (modifiers != static_cast<guint>(GDK_CONTROL_MASK)) return FALSE;
  // A wheel's notch is one step; a touchpad's smooth scroll steps on its
  // sign, each event at most one step.
  double dy = 0;
  if (event->direction == GDK_SCROLL_UP) dy = -1;
  if (event->direction == GDK_SCROLL_DOWN) dy = 1;
  if (event->direction == GDK_SCROLL_SMOOTH) dy = event->delta_y;
  if (dy < 0) self.change(shell::zoomedIn(self.percent_));
  if (dy > 0) self.change(shell::zoomedOut(self.percent_));
  // Ctrl+wheel never scrolls the page, whichever way it went.
  return TRUE;
}

void PageZoom::change(int percent) {
  // A step or a reset that gives the level already in force applies nothing and writes nothing.
  if (percent == percent_) return;
  percent_ = percent;
  // level() reads percent_, so percent_ has to be set first.
  webkit_web_view_set_zoom_level(view_.get(), level());
  if (auto saved = sys::replaceFile(file_.string(), shell::zoomFileText(percent_)); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().message.c_str());
  }
}

}  // namespace qm::platform::gtk
