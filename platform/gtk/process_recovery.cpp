#include "platform/gtk/process_recovery.hpp"

#include <utility>

namespace qm::platform::gtk {

ProcessRecovery::ProcessRecovery(WebKitWebView* view, shell::OfflinePageSettings settings, std::string homeUrl,
                                 std::vector<std::string> pageMessageChannel)
    : view_(view), recovery_(std::move(settings), std::move(homeUrl), std::move(pageMessageChannel)) {
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&ProcessRecovery::onTerminated), this);
}

ProcessRecovery::~ProcessRecovery() {
  if (idle_ != 0) g_source_remove(idle_);
  g_signal_handlers_disconnect_by_data(view_, this);
}

bool ProcessRecovery::pageMessage(std::string_view text) {
  const auto target = recovery_.retryRequested(text);
  if (!target) return false;
  webkit_web_view_load_uri(view_, target->c_str());
  return true;
}

void ProcessRecovery::onTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* recovery = static_cast<ProcessRecovery*>(self);
  // Only a process the program itself ended is left alone; it never ends one.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  const gchar* uri = webkit_web_view_get_uri(view);
  recovery->pending_ = recovery->recovery_.processFailed(uri != nullptr ? uri : "", shell::CrashRecovery::Clock::now());
  // The engine is still inside its own clean-up: the next load starts once
  // the signal has returned.
  if (recovery->idle_ == 0) recovery->idle_ = g_idle_add(&ProcessRecovery::onIdle, recovery);
}

gboolean ProcessRecovery::onIdle(gpointer self) {
  auto* recovery = static_cast<ProcessRecovery*>(self);
  recovery->idle_ = 0;
  auto step = std::exchange(recovery->pending_, std::nullopt);
  if (!step) return G_SOURCE_REMOVE;
  if (step->stoppedPage) {
    // Shown as the page's content, like the offline page: the document
    // reaches no host.
    webkit_web_view_load_alternate_html(recovery->view_, step->stoppedPage->c_str(), step->url.c_str(), nullptr);
  } else {
    webkit_web_view_load_uri(recovery->view_, step->url.c_str());
  }
  return G_SOURCE_REMOVE;
}

}  // namespace qm::platform::gtk
