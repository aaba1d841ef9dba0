// The GTK window host on a real display (the test suite runs under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/gtk/gl_renderer.hpp"
#include "platform/gtk/window_host.hpp"
#include "webhost/compositing.hpp"
#include "webhost/bridge_scripts.hpp"

// Under LeakSanitizer: fontconfig keeps its font caches for the life of the
// process, which a process that ends normally reports as leaks; and
// JavaScriptCore holds some of its malloc blocks only from its garbage-
// collected heap, which is mapped memory LeakSanitizer does not scan.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n";
}

namespace qm::platform::gtk {
namespace {

namespace fs = std::filesystem;

template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::seconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class GtkWindowHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string pattern = (fs::temp_directory_path() / "qm-gtk-host-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // xdg-open is replaced by one that records its argument.
    fs::create_directories(root_ / "bin");
    std::ofstream(root_ / "bin" / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << (root_ / "opened").string()
                                              << "\"\n";
    fs::permissions(root_ / "bin" / "xdg-open", fs::perms::owner_all);
    setenv("PATH", ((root_ / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    host_ = new WindowHost();
    auto loop = host_->createEventLoop();
    ASSERT_TRUE(loop) << loop.error().message;
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static std::string opened() {
    std::ifstream file(root_ / "opened");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  static inline fs::path root_;
  static inline WindowHost* host_ = nullptr;  // lives for the process, as the real host does
};

TEST_F(GtkWindowHostTest, ErrorDialogShowsTheTextAndOpensItsLinksWithTheDefaultHandler) {
  struct Seen {
    std::string title;
    GtkMessageType type = GTK_MESSAGE_OTHER;
    std::string text;
  } seen;
  g_timeout_add(
      200,
      [](gpointer data) -> gboolean {
        auto* out = static_cast<Seen*>(data);
        GList* windows = gtk_window_list_toplevels();
        for (GList* item = windows; item != nullptr; item = item->next) {
          if (!GTK_IS_MESSAGE_DIALOG(item->data)) continue;
          auto* dialog = GTK_MESSAGE_DIALOG(item->data);
          out->title = gtk_window_get_title(GTK_WINDOW(dialog));
          g_object_get(dialog, "message-type", &out->type, nullptr);
          GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(dialog)));
          for (GList* label = labels; label != nullptr; label = label->next) {
            if (!GTK_IS_LABEL(label->data) || !gtk_widget_get_visible(GTK_WIDGET(label->data))) continue;
            out->text = gtk_label_get_text(GTK_LABEL(label->data));
            gboolean handled = FALSE;
            g_signal_emit_by_name(label->data, "activate-link", "https://example.test/get?a=1&b=2", &handled);
          }
          g_list_free(labels);
          gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        }
        g_list_free(windows);
        return G_SOURCE_REMOVE;
      },
      &seen);
  host_->showErrorDialog("Error", "Install it from <a href=\"https://example.test/get?a=1&b=2\">here</a> & retry.");
  EXPECT_EQ(seen.title, "Error");
  EXPECT_EQ(seen.type, GTK_MESSAGE_ERROR);
  EXPECT_EQ(seen.text, "Install it from here & retry.");
  EXPECT_EQ(opened(), "https://example.test/get?a=1&b=2\n");
}

// The recording xdg-open sees web pages, mailto and tel, made safe for a
// command line, and nothing else at all.
TEST_F(GtkWindowHostTest, HandsOnlyWebPagesMailAndPhoneToXdgOpen) {
  const std::string before = opened();
  for (const char* target : {"file:///etc/passwd", "file://evil.example/share/p.exe", "C:\\Windows\\System32\\calc.exe",
                             "javascript:alert(1)", "data:text/html,hi", "blob:https://quillmere.com/1", "about:blank",
                             "search-ms:query=x", "ms-msdt:/id", "shell:::{0}", "qmtest:run", "ftp://evil.example/",
                             "not a url"}) {
    const auto result = host_->openWithDefaultHandler(target);
    ASSERT_FALSE(result) << target;
    EXPECT_TRUE(result.error().message.starts_with("not opened: ")) << target << ": " << result.error().message;
  }
  EXPECT_EQ(opened(), before);
  ASSERT_TRUE(host_->openWithDefaultHandler("mailto:a@b?subject=\" --gpu-launcher=x \""));
  ASSERT_TRUE(host_->openWithDefaultHandler("TEL:+1 555"));
  EXPECT_EQ(opened(), before + "mailto:a@b?subject=%22%20--gpu-launcher=x%20%22\ntel:+1%20555\n");
}

TEST_F(GtkWindowHostTest, WorkFromAnotherThreadRunsOnTheMainThread) {
  const auto mainThread = std::this_thread::get_id();
  std::thread::id ranOn;
  bool ran = false;
  std::thread worker([&] { host_->runOnMainThread([&] { ranOn = std::this_thread::get_id(); ran = true; }); });
  worker.join();
  EXPECT_FALSE(ran);  // queued, not run on the worker
  ASSERT_TRUE(pumpUntil([&] { return ran; }));
  EXPECT_EQ(ranOn, mainThread);
}

TEST_F(GtkWindowHostTest, WindowIsRegisteredUnderItsLabelWithItsSizeAndTitle) {
  const std::array<std::uint8_t, 16> pixels{};  // 2 x 2 RGBA
  const shell::WindowSettings settings{.title = "Quillmere", .innerWidth = 1200, .innerHeight = 800,
                                     .icon = {.width = 2, .height = 2, .rgba = pixels}};
  shell::WebViewSettings webView;
  webView.initialUrl = "data:text/html,<title>Page title</title>";
  webView.dataFolderName = "host.test.desktop";
  auto id = host_->createWindow("main", settings, webView);
  ASSERT_TRUE(id) << id.error().message;
  EXPECT_EQ(host_->findWindow("main"), *id);
  EXPECT_FALSE(host_->findWindow("other"));
  EXPECT_TRUE(fs::is_directory(root_ / "data" / "host.test.desktop"));

  GtkWindow* window = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "Quillmere") == 0) window = GTK_WINDOW(item->data);
  }
  g_list_free(windows);
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_mapped(GTK_WIDGET(window)) != FALSE; }));
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  EXPECT_EQ(width, 1200);
  EXPECT_EQ(height, 800);
  EXPECT_TRUE(gtk_window_get_resizable(window));
  EXPECT_NE(gtk_window_get_icon(window), nullptr);
  // Xvfb has GL only on the CPU: so does the page.
  GtkWidget* overlay = gtk_bin_get_child(GTK_BIN(window));
  ASSERT_TRUE(GTK_IS_OVERLAY(overlay));
  GtkWidget* view = gtk_bin_get_child(GTK_BIN(overlay));
  ASSERT_TRUE(WEBKIT_IS_WEB_VIEW(view));
  EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view))),
            WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  auto again = host_->createWindow("main", settings, webView);
  ASSERT_FALSE(again);
  EXPECT_NE(again.error().message.find("main"), std::string::npos);
}

TEST_F(GtkWindowHostTest, IconWhosePixelsDoNotMatchItsSizeFailsTheWindow) {
  const std::array<std::uint8_t, 12> pixels{};
  const shell::WindowSettings settings{.title = "Quillmere", .icon = {.width = 2, .height = 2, .rgba = pixels}};
  shell::WebViewSettings webView;
  webView.dataFolderName = "host.test.desktop";
  auto id = host_->createWindow("icon", settings, webView);
  ASSERT_FALSE(id);
  EXPECT_FALSE(host_->findWindow("icon"));
}


// Runs a script in the view's page and returns its string result, or nothing
// when the script failed or the view gave no answer in time.
std::optional<std::string> evaluate(WebKitWebView* view, const std::string& script) {
  struct Outcome {
    bool done = false;
    std::optional<std::string> text;
  } outcome;
  webkit_web_view_evaluate_javascript(
      view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (value != nullptr && jsc_value_is_string(value)) {
          gchar* text = jsc_value_to_string(value);
          out->text = text;
          g_free(text);
        }
        if (value != nullptr) g_object_unref(value);
        out->done = true;
      },
      &outcome);
  if (!pumpUntil([&] { return outcome.done; })) return std::nullopt;
  return outcome.text;
}

TEST_F(GtkWindowHostTest, OfflinePageStandsInForAnUnreachableServicePageAsLocalContentWithTheBridge) {
  const std::array<std::uint8_t, 16> pixels{};
  const shell::WindowSettings settings{.title = "Offline probe", .innerWidth = 400, .innerHeight = 300,
                                       .icon = {.width = 2, .height = 2, .rgba = pixels}};
  const shell::PageTransport transport = host_->pageTransport();
  auto scripts = webhost::bridgeScripts({.pageBridgeKey = "0123456789abcdefghij",
                                         .messageSchemeBase = transport.messageSchemeBase,
                                         .pageMessageChannel = transport.pageMessageChannel});
  ASSERT_TRUE(scripts) << scripts.error().message;
  std::vector<std::string> messages;
  shell::WebViewSettings webView;
  // A loopback port that was free a moment ago: the connection is refused.
  GSocketListener* listener = g_socket_listener_new();
  const guint16 port = g_socket_listener_add_any_inet_port(listener, nullptr, nullptr);
  g_socket_listener_close(listener);
  g_object_unref(listener);
  ASSERT_NE(port, 0);
  const std::string service = "http://127.0.0.1:" + std::to_string(port) + "/";
  webView.initialUrl = service + "inbox";
  webView.dataFolderName = "host.test.desktop";
  webView.documentCreationScripts = std::move(*scripts);
  webView.onPageMessage = [&](std::string_view text, std::string_view) -> std::optional<std::string> {
    messages.emplace_back(text);
    return std::nullopt;
  };
  webView.offlinePage = shell::OfflinePageSettings{
      .appName = "Quillmere", .serviceHosts = {"127.0.0.1"}};
  ASSERT_TRUE(host_->createWindow("offline", settings, std::move(webView)));

  WebKitWebView* view = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item != nullptr; item = item->next) {
    if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(item->data)), "Offline probe") == 0) {
      // The page lies in an overlay under the window's bars.
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
      if (GTK_IS_OVERLAY(child)) child = gtk_bin_get_child(GTK_BIN(child));
      view = WEBKIT_WEB_VIEW(child);
    }
  }
  g_list_free(windows);
  ASSERT_NE(view, nullptr);

  const std::string look = "JSON.stringify({button: document.getElementById('retry')?.textContent ?? null, "
                           "flag: window.__QUILLMERE_DESKTOP__, href: location.href, origin: location.origin})";
  // Looked at once the offline page has loaded in the failed page's place.
  ASSERT_TRUE(pumpUntil(
      [&] {
        const char* uri = webkit_web_view_get_uri(view);
        return uri != nullptr && uri == service + "inbox" && !webkit_web_view_is_loading(view);
      },
      std::chrono::seconds(20)));
  std::optional<std::string> seen;
  ASSERT_TRUE(pumpUntil([&] {
    seen = evaluate(view, look);
    return seen && seen->find("Try again") != std::string::npos;
  })) << seen.value_or("no answer");
  // The failed address stays the view's; the document is local, with an
  // opaque origin, and the page bridge's flag reads true in it.
  EXPECT_EQ(*seen, R"({"button":"Try again","flag":true,"href":"about:blank","origin":"null"})");
  EXPECT_EQ(webkit_web_view_get_uri(view), service + "inbox");

  // Try again is the host's: the page bridge's handler never sees it; other
  // messages of the page still reach it.
  ASSERT_TRUE(evaluate(view, "document.getElementById('retry').click(); "
                             "window.webkit.messageHandlers.ipc.postMessage('after'); 'sent'"));
  ASSERT_TRUE(pumpUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<std::string>{"after"});
}

TEST_F(GtkWindowHostTest, XvfbsGlIsFoundToRunOnTheCpu) {
  // EGL itself, whether or not this machine has a GPU device: Xvfb offers no
  // direct rendering, so Mesa draws with its software driver.
  const std::optional<std::string> renderer = askEglForRenderer(gdk_display_get_default());
  ASSERT_TRUE(renderer) << "EGL gave nothing for the Xvfb display";
  EXPECT_EQ(webhost::compositingFor(*renderer), webhost::Compositing::Cpu) << *renderer;

  // The start-up probe asks EGL only where a GPU device exists.
  std::error_code error;
  bool gpuDevice = fs::exists("/dev/nvidiactl", error);
  for (const auto& entry : fs::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    gpuDevice = gpuDevice || name.starts_with("renderD") || name.starts_with("card");
  }
  auto found = findGlRenderer(gdk_display_get_default());
  if (!gpuDevice) {
    ASSERT_EQ(found.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(found.get(), std::nullopt);
  } else {
    EXPECT_EQ(found.get(), renderer);
  }
}

}  // namespace
}  // namespace qm::platform::gtk
