// The offline page in one WebKitGTK web view: shown in place of a service
// page that cannot be reached, and retried on a timer with a growing pause,
// at once when GNetworkMonitor reports the network back, and when the page's
// "Try again" button asks.
#pragma once

#include <gio/gio.h>
#include <webkit2/webkit2.h>

#include <string>
#include <string_view>
#include <vector>

#include "shell/service_recovery.hpp"

namespace qm::platform::gtk {

class OfflinePage {
 public:
  OfflinePage(WebKitWebView* view, shell::OfflinePageSettings settings, std::vector<std::string> pageMessageChannel);
  OfflinePage(const OfflinePage&) = delete;
  OfflinePage& operator=(const OfflinePage&) = delete;
  ~OfflinePage();

  // The main frame's load of uri failed and the navigation gate did not
  // refuse it. true when the offline page took its place (the engine must
  // then show no error page of its own).
  [[nodiscard]] bool loadFailed(std::string_view uri, const GError* error);

  // A page message; true when it was the offline page's "Try again", which
  // is the host's and goes no further.
  [[nodiscard]] bool pageMessage(std::string_view text);

 private:
  void retry();
  void stopTimer();
  static void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean onTimer(gpointer self);
  static void onNetworkChanged(GNetworkMonitor* monitor, gboolean available, gpointer self);

  WebKitWebView* view_;  // outlives this object
  shell::ServiceRecovery recovery_;
  GNetworkMonitor* monitor_;  // the process's default monitor, kept by GIO
  guint timer_ = 0;
  // The offline page's own load is under way: its commit is not the service's.
  bool showingPage_ = false;
};

}  // namespace qm::platform::gtk
