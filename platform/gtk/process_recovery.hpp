// Recovery in one WebKitGTK web view when its web process ends: the service
// page the window was on is loaded again (which starts a new web process),
// and after too many ends in a short time the stopped page is shown instead.
#pragma once

#include <webkit2/webkit2.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/crash_recovery.hpp"

namespace qm::platform::gtk {

class ProcessRecovery {
 public:
  ProcessRecovery(WebKitWebView* view, shell::OfflinePageSettings settings, std::string homeUrl,
                  std::vector<std::string> pageMessageChannel);
  ProcessRecovery(const ProcessRecovery&) = delete;
  ProcessRecovery& operator=(const ProcessRecovery&) = delete;
  ~ProcessRecovery();

  // A page message; true when it was the stopped page's "Try again", which
  // is the host's and goes no further.
  [[nodiscard]] bool pageMessage(std::string_view text);

 private:
  static void onTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static gboolean onIdle(gpointer self);

  WebKitWebView* view_;  // outlives this object
  shell::CrashRecovery recovery_;
  // What to show once the terminated signal has returned.
  std::optional<shell::CrashRecoveryStep> pending_;
  guint idle_ = 0;
};

}  // namespace qm::platform::gtk
