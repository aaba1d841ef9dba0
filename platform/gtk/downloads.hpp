// The window's downloads: WebKitGTK's downloads of the window's web context
// saved into the user's download folder, and a small bar over the page that
// shows what is running and where it went.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gtk/download_files.hpp"
#include "platform/gtk/gobject_ptr.hpp"

namespace qm::platform::gtk {

class Downloads {
 public:
  // navigation decides a download's address as it would a top-level
  // navigation: false means the address is not for this window, and the
  // handler has already passed it on (to the default handler). A download
  // that is not the service's own (download_source.hpp: an address outside
  // serviceHosts, or asked for by a document of another origin) is neither
  // saved nor handed over. With no hosts, navigation alone decides.
  Downloads(WebKitWebContext* context, std::vector<std::string> serviceHosts,
            std::function<bool(std::string_view target)> navigation);
  Downloads(const Downloads&) = delete;
  Downloads& operator=(const Downloads&) = delete;
  // Running downloads are cancelled; their partial files go.
  ~Downloads();

  // The bar, hidden until a download starts; the window lays it over the
  // bottom of its page. Made at the first call: GTK's first widgets load
  // the theme, which the window's start puts off until the first load has
  // started the engine's processes.
  [[nodiscard]] GtkWidget* bar();

 private:
  struct Running {
    Downloads* owner;
    GObjectPtr<WebKitDownload> download;
    bool service;      // asked for by the service, for its address
    std::string name;  // the safe name, once known
    std::optional<PartialDownload> file;
    std::optional<std::string> failure;
  };

  static void onStarted(WebKitWebContext* context, WebKitDownload* download, gpointer self);
  static gboolean onDecideDestination(WebKitDownload* download, gchar* suggestedName, gpointer running);
  static void onCreatedDestination(WebKitDownload* download, gchar* destination, gpointer running);
  static void onProgress(GObject* download, GParamSpec* property, gpointer running);
  static void onFailed(WebKitDownload* download, GError* error, gpointer running);
  static void onFinished(WebKitDownload* download, gpointer running);

  // Refuses a download whose address is not for this window.
  bool refused(Running& running, const char* uri);
  void end(Running& running);
  void show(const std::string& text, bool keep);

  WebKitWebContext* context_;
  std::vector<std::string> hosts_;
  std::function<bool(std::string_view)> navigation_;
  std::vector<std::unique_ptr<Running>> running_;
  GObjectPtr<GtkWidget> bar_;
  GtkLabel* label_ = nullptr;  // owned by bar_, made with it
  guint hideTimer_ = 0;
};

}  // namespace qm::platform::gtk
