/*
 * Puts a locally built page in place of a failed top-level load and goes back to the service
 * later. loadFailed() shows the page and arms a one-shot timer; the timer, a network change and
 * the page's own message each lead to retry(). The load that retry() starts ends in
 * onLoadChanged() when it commits, or in loadFailed() again, which arms the next timer.
 */
#include "platform/gtk/offline_page.hpp"

#include <chrono>
#include <utility>

#include "platform/gtk/load_failure.hpp"

namespace qm::platform::gtk {

OfflinePage::OfflinePage(WebKitWebView* view, shell::OfflinePageSettings settings,
                         std::vector<std::string> pageMessageChannel)
    : view_(view),
      recovery_(std::move(settings), std::move(pageMessageChannel)),
      monitor_(g_network_monitor_get_default()) {
  g_signal_connect(view_, "load-changed", G_CALLBACK(&OfflinePage::onLoadChanged), this);
  g_signal_connect(monitor_, "network-changed", G_CALLBACK(&OfflinePage::onNetworkChanged), this);
}

OfflinePage::~OfflinePage() {
  stopTimer();
  g_signal_handlers_disconnect_by_data(monitor_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
}

bool OfflinePage::loadFailed(std::string_view uri, const GError* error) {
  const auto page = recovery_.topLevelLoadFailed(uri, unreachableReason(error));
  if (!page) return false;
  // Shown as the failed address's content, but the document itself is
  // about:blank with an opaque origin: it reaches no host, and the service's
  // storage stays out of its reach.
  const std::string failed(uri);
  // Set before the load starts, so that onLoadChanged() takes the next commit for this page's own
  // and leaves the timer running.
  showingPage_ = true;
  webkit_web_view_load_alternate_html(view_, page->c_str(), failed.c_str(), nullptr);
  stopTimer();
  const auto pause = std::chrono::duration_cast<std::chrono::milliseconds>(recovery_.retryPause());
  timer_ = g_timeout_add(static_cast<guint>(pause.count()), &OfflinePage::onTimer, this);
  return true;
}

bool OfflinePage::pageMessage(std::string_view text) {
  if (!recovery_.isRetryRequest(text)) return false;
  retry();
  return true;
}

void OfflinePage::retry() {
  stopTimer();
  // A retry may come before the offline page has committed. With the flag still set, the service's
  // own commit would be swallowed and pageCommitted() not called for it.
  showingPage_ = false;
  webkit_web_view_load_uri(view_, recovery_.retryTarget().c_str());
}

void OfflinePage::stopTimer() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

void OfflinePage::onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* page = static_cast<OfflinePage*>(self);
  if (event != WEBKIT_LOAD_COMMITTED) return;
  if (std::exchange(page->showingPage_, false)) return;
  page->stopTimer();
  page->recovery_.pageCommitted();
}

gboolean OfflinePage::onTimer(gpointer self) {
  auto* page = static_cast<OfflinePage*>(self);
  // Returning G_SOURCE_REMOVE ends this source, so its id is dropped first; otherwise stopTimer()
  // could later remove a source that no longer exists.
  page->timer_ = 0;
  if (page->recovery_.offline()) page->retry();
  return G_SOURCE_REMOVE;
}

void OfflinePage::onNetworkChanged(GNetworkMonitor*, gboolean available, gpointer self) {
  auto* page = static_cast<OfflinePage*>(self);
  if (available != FALSE && page->recovery_.offline()) page->retry();
}

}  // namespace qm::platform::gtk
