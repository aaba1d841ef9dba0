#include "platform/gtk/downloads.hpp"

#include <libsoup/soup.h>

#include <algorithm>
#include <utility>

#include "platform/gtk/download_messages.hpp"
#include "platform/gtk/download_source.hpp"
#include "platform/gtk/notification_bar.hpp"
#include "shell/download_name.hpp"
#include "shell/system.hpp"

namespace qm::platform::gtk {

namespace {

template <typename F>
void connect(gpointer instance, const char* signal, F* handler, gpointer data) {
  g_signal_connect(instance, signal, reinterpret_cast<GCallback>(handler), data);
}

std::string displayPath(const std::filesystem::path& path) {
  GCharPtr shown(g_filename_display_name(path.c_str()));
  return shown.get();
}

// A finished download's message stays this long, then the bar goes.
constexpr guint finishedMessageSeconds = 10;

// The bar shows a name at most this long; what gives way is the middle of
// the name, never its extension.
constexpr std::size_t shownNameCharacters = 60;

}  // namespace

Downloads::Downloads(WebKitWebContext* context, std::vector<std::string> serviceHosts,
                     std::function<bool(std::string_view)> navigation)
    : context_(context), hosts_(std::move(serviceHosts)), navigation_(std::move(navigation)) {
  connect(context_, "download-started", &Downloads::onStarted, this);
}

GtkWidget* Downloads::bar() {
  if (bar_) return bar_.get();
  NotificationBar bar = makeNotificationBar(GTK_ALIGN_END);
  bar_ = std::move(bar.frame);
  label_ = bar.label;
  // Wrapped rather than ellipsised: a narrow window must not cut the name
  // (nor its extension) out of the message.
  gtk_label_set_line_wrap(label_, TRUE);
  gtk_label_set_line_wrap_mode(label_, PANGO_WRAP_WORD_CHAR);
  gtk_label_set_max_width_chars(label_, 90);
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  g_signal_connect_swapped(close, "clicked", reinterpret_cast<GCallback>(&gtk_widget_hide), bar_.get());
  gtk_box_pack_end(bar.row, close, FALSE, FALSE, 0);
  gtk_widget_show_all(GTK_WIDGET(bar.row));
  return bar_.get();
}

Downloads::~Downloads() {
  g_signal_handlers_disconnect_by_data(context_, this);
  if (hideTimer_ != 0) g_source_remove(hideTimer_);
  for (auto& running : running_) {
    g_signal_handlers_disconnect_by_data(running->download.get(), running.get());
    webkit_download_cancel(running->download.get());
  }
}

void Downloads::onStarted(WebKitWebContext*, WebKitDownload* download, gpointer self) {
  auto* owner = static_cast<Downloads*>(self);
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* requested = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  std::optional<std::string_view> fetchSite;
  if (SoupMessageHeaders* headers = request != nullptr ? webkit_uri_request_get_http_headers(request) : nullptr) {
    if (const char* site = soup_message_headers_get_one(headers, "Sec-Fetch-Site")) fetchSite = site;
  }
  const bool service = requested != nullptr && serviceDownload(requested, fetchSite, owner->hosts_);
  auto running = std::make_unique<Running>(Running{owner,
                                                   GObjectPtr<WebKitDownload>(WEBKIT_DOWNLOAD(g_object_ref(download))),
                                                   service,
                                                   {},
                                                   std::nullopt,
                                                   std::nullopt});
  Running* entry = running.get();
  owner->running_.push_back(std::move(running));
  connect(download, "decide-destination", &Downloads::onDecideDestination, entry);
  connect(download, "created-destination", &Downloads::onCreatedDestination, entry);
  connect(download, "notify::estimated-progress", &Downloads::onProgress, entry);
  connect(download, "failed", &Downloads::onFailed, entry);
  connect(download, "finished", &Downloads::onFinished, entry);
  // Known before anything is received only when the page asked for the
  // download itself (<a download>); the address after redirects is checked
  // again once the response is there.
  (void)owner->refused(*entry, requested);
}

bool Downloads::refused(Running& running, const char* uri) {
  if (running.failure || uri == nullptr) return false;
  if (running.service && serviceAddress(uri, hosts_)) {
    // A blob: address is the page's own data, not a place to navigate to.
    if (!navigation_ || std::string_view(uri).starts_with("blob:") || navigation_(uri)) return false;
  }
  // Not the service's own: neither saved, which would let any frame fill
  // the download folder, nor passed on, which would let it drive the
  // system's browser. Which frame asked the engine does not say, so no
  // click of the user's can be known to be meant for it.
  running.failure = "";  // no message of ours
  webkit_download_cancel(running.download.get());
  return true;
}

gboolean Downloads::onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer data) {
  auto& running = *static_cast<Running*>(data);
  Downloads& owner = *running.owner;
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (owner.refused(running, response != nullptr ? webkit_uri_response_get_uri(response) : nullptr)) return TRUE;
  running.name = shell::safeDownloadName(suggestedName != nullptr ? suggestedName : "");
  auto folder = downloadFolder(sys::environmentVariable("XDG_CONFIG_HOME"), g_get_home_dir());
  auto file = folder ? PartialDownload::create(*folder, running.name) : std::unexpected(folder.error());
  if (!file) {
    running.failure = file.error().message;
    webkit_download_cancel(download);
    return TRUE;
  }
  running.file.emplace(std::move(*file));
  GCharPtr uri(g_filename_to_uri(running.file->temporaryPath().c_str(), nullptr, nullptr));
  // The engine creates the file, and with overwriting off it creates it
  // exclusively: an entry put under that name meanwhile (a symbolic link to
  // some file of the user's) makes the download fail rather than be
  // followed and truncated.
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri.get());
  owner.show(
      downloadingMessage(shell::elidedFileName(running.name, shownNameCharacters), displayPath(*folder), std::nullopt),
      true);
  return TRUE;
}

void Downloads::onCreatedDestination(WebKitDownload*, gchar*, gpointer data) {
  auto& running = *static_cast<Running*>(data);
  if (running.file) running.file->created();
}

void Downloads::onProgress(GObject*, GParamSpec*, gpointer data) {
  auto& running = *static_cast<Running*>(data);
  if (!running.file || running.failure) return;
  // The engine's estimated progress is 0 throughout when the response has
  // no length; the sizes tell an unknown total from nothing received.
  WebKitURIResponse* response = webkit_download_get_response(running.download.get());
  const std::uint64_t total = response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
  const std::uint64_t received = webkit_download_get_received_data_length(running.download.get());
  running.owner->show(
      downloadingMessage(shell::elidedFileName(running.name, shownNameCharacters),
                         displayPath(running.file->temporaryPath().parent_path()), downloadPercent(received, total)),
      true);
}

void Downloads::onFailed(WebKitDownload*, GError* error, gpointer data) {
  auto& running = *static_cast<Running*>(data);
  if (!running.failure) running.failure = error != nullptr ? error->message : "the download failed";
  if (running.file) running.file->discard();
}

void Downloads::onFinished(WebKitDownload*, gpointer data) {
  auto& running = *static_cast<Running*>(data);
  Downloads& owner = *running.owner;
  if (!running.failure && running.file) {
    auto placed = running.file->commit();
    if (placed) {
      owner.show(shell::elidedFileName(placed->filename().string(), shownNameCharacters) + " saved in " +
                     displayPath(placed->parent_path()),
                 false);
    } else {
      running.failure = placed.error().message;
    }
  }
  if (running.failure && !running.failure->empty()) {
    owner.show(
        (running.name.empty() ? std::string("A download") : shell::elidedFileName(running.name, shownNameCharacters)) +
            " was not saved: " + *running.failure,
        false);
  }
  owner.end(running);  // running is gone
}

void Downloads::end(Running& running) {
  g_signal_handlers_disconnect_by_data(running.download.get(), &running);
  std::erase_if(running_, [&](const auto& entry) { return entry.get() == &running; });
}

void Downloads::show(const std::string& text, bool keep) {
  GtkWidget* shown = bar();
  gtk_label_set_text(label_, text.c_str());
  gtk_widget_show(shown);
  if (hideTimer_ != 0) {
    g_source_remove(hideTimer_);
    hideTimer_ = 0;
  }
  if (keep || running_.size() > 1) return;  // others still running
  hideTimer_ = g_timeout_add_seconds(
      finishedMessageSeconds,
      [](gpointer self) {
        auto* owner = static_cast<Downloads*>(self);
        owner->hideTimer_ = 0;
        gtk_widget_hide(owner->bar_.get());
        return G_SOURCE_REMOVE;
      },
      this);
}

}  // namespace qm::platform::gtk
