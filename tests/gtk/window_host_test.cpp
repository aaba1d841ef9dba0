// The GTK window host on a real display (the test suite runs under Xvfb).
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

// GCC says it builds with AddressSanitizer by __SANITIZE_ADDRESS__, clang by
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define QM_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(QM_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/gtk/downloads.hpp"
#include "platform/gtk/gl_renderer.hpp"
#include "platform/gtk/permission_prompt.hpp"
#include "platform/gtk/window_host.hpp"
#include "platform/gtk/compositing.hpp"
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
    // xdg-open is replaced by one that records its argument; for an
    // argument that asks it to, it then stays until the test lets it go, as
    // one that runs a browser in the foreground does, or fails as one that
    // finds no handler does.
    fs::create_directories(root_ / "bin");
    std::ofstream(root_ / "bin" / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << (root_ / "opened").string() << "\"\ncase \"$1\" in\n"
        << "  *hold*) n=0; while [ ! -e \"" << (root_ / "release").string()
        << "\" ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n + 1)); done;;\n"
        << "  *fail*) exit 4;;\nesac\n";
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
  // The launcher runs beside the window's thread: what it records shows up
  // a moment later.
  static std::string openedOnceSettled(const std::string& expected) {
    (void)pumpUntil([&] { return opened() == expected; }, std::chrono::seconds(5));
    return opened();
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
  EXPECT_EQ(openedOnceSettled("https://example.test/get?a=1&b=2\n"), "https://example.test/get?a=1&b=2\n");
}

// The recording xdg-open sees web pages, mailto and tel, made safe for a
// command line, and nothing else at all.
TEST_F(GtkWindowHostTest, HandsOnlyWebPagesMailAndPhoneToXdgOpen) {
  const std::string before = opened();
  for (const char* target :
       {"file:///etc/passwd", "file://evil.example/share/p.exe", "C:\\Windows\\System32\\calc.exe",
        "javascript:alert(1)", "data:text/html,hi", "blob:https://quillmere.com/1", "about:blank", "search-ms:query=x",
        "ms-msdt:/id", "shell:::{0}", "qmtest:run", "ftp://evil.example/", "not a url"}) {
    const auto result = host_->openWithDefaultHandler(target, {});
    ASSERT_FALSE(result) << target;
    EXPECT_TRUE(result.error().message.starts_with("not opened: ")) << target << ": " << result.error().message;
  }
  EXPECT_EQ(opened(), before);
  ASSERT_TRUE(host_->openWithDefaultHandler("mailto:a@b?subject=\" --gpu-launcher=x \"", {}));
  ASSERT_TRUE(host_->openWithDefaultHandler("TEL:+1 555", {}));
  const std::string expected = before + "mailto:a@b?subject=%22%20--gpu-launcher=x%20%22\ntel:+1%20555\n";
  // Two launches side by side may record in either order.
  (void)pumpUntil([&] { return opened().size() == expected.size(); }, std::chrono::seconds(5));
  const std::string seen = opened();
  EXPECT_TRUE(seen == expected || seen == before + "tel:+1%20555\nmailto:a@b?subject=%22%20--gpu-launcher=x%20%22\n")
      << seen;
}

using OpenResult = std::optional<std::expected<void, shell::HostError>>;

shell::OpenOutcome recordInto(OpenResult& outcome) {
  return [&outcome](std::expected<void, shell::HostError> result) { outcome = std::move(result); };
}

// xdg-open ends at once, with its code for "no handler": the caller hears of
// it, from the loop; the user sees nothing.
TEST_F(GtkWindowHostTest, AFailedLaunchIsReportedToTheCaller) {
  OpenResult outcome;
  ASSERT_TRUE(host_->openWithDefaultHandler("https://example.test/fail", recordInto(outcome)));
  ASSERT_TRUE(pumpUntil([&] { return outcome.has_value(); }));
  ASSERT_FALSE(*outcome);
  EXPECT_EQ(outcome->error().message, "xdg-open exited with code 4");
}

// xdg-open may run a browser in the foreground. The window's thread does not
// wait for it, not even the half second that tells a started handler; only
// a few openings are under way at once, and only a few launchers run.
TEST_F(GtkWindowHostTest, OpeningsHoldNoThreadOfTheWindowsAndOnlyAFewRunAtOnce) {
  fs::remove(root_ / "release");
  // Let go whatever happens below, so no launcher outlives the test.
  struct Release {
    Release() = default;
    Release(const Release&) = delete;
    Release& operator=(const Release&) = delete;
    ~Release() { now(); }
    void now() const { std::ofstream(root_ / "release").flush(); }
  } release;
  const std::string before = opened();
  std::array<OpenResult, 4> held;
  for (std::size_t i = 0; i < held.size(); ++i) {
    ASSERT_TRUE(host_->openWithDefaultHandler("https://example.test/hold-" + std::to_string(i), recordInto(held[i])));
  }
  // Each launcher holds its opening for its half second at least.
  for (const auto& outcome : held) EXPECT_FALSE(outcome) << "the window's thread waited for a launcher";
  const auto fifth = host_->openWithDefaultHandler("https://example.test/hold-4", {});
  ASSERT_FALSE(fifth);
  EXPECT_EQ(fifth.error().message, "not opened: 4 openings are already under way");

  // Still running after their half second: their handlers have started.
  ASSERT_TRUE(pumpUntil([&] { return std::ranges::all_of(held, [](const OpenResult& o) { return o.has_value(); }); }));
  for (const auto& outcome : held) EXPECT_TRUE(*outcome) << outcome->error().message;
  // While they run, no launcher is started beside them.
  OpenResult sixth;
  ASSERT_TRUE(host_->openWithDefaultHandler("https://example.test/hold-5", recordInto(sixth)));
  ASSERT_TRUE(pumpUntil([&] { return sixth.has_value(); }));
  ASSERT_FALSE(*sixth);
  EXPECT_EQ(sixth->error().message, "not started: 4 launchers started earlier are still running");

  // Once they have ended, opening works again.
  release.now();
  OpenResult after;
  ASSERT_TRUE(pumpUntil([&] {
    after.reset();
    if (!host_->openWithDefaultHandler("https://example.test/after", recordInto(after))) return false;
    return pumpUntil([&] { return after.has_value(); }) && after->has_value();
  }));
  const std::string seen = opened();
  std::multiset<std::string> lines;
  std::istringstream rest(seen.substr(before.size()));
  for (std::string line; std::getline(rest, line);) lines.insert(line);
  EXPECT_EQ(lines, (std::multiset<std::string>{"https://example.test/hold-0", "https://example.test/hold-1",
                                               "https://example.test/hold-2", "https://example.test/hold-3",
                                               "https://example.test/after"}))
      << seen;
}

TEST_F(GtkWindowHostTest, WorkFromAnotherThreadRunsOnTheMainThread) {
  const auto mainThread = std::this_thread::get_id();
  std::thread::id ranOn;
  bool ran = false;
  std::thread worker([&] {
    host_->runOnMainThread([&] {
      ranOn = std::this_thread::get_id();
      ran = true;
    });
  });
  worker.join();
  EXPECT_FALSE(ran);  // queued, not run on the worker
  ASSERT_TRUE(pumpUntil([&] { return ran; }));
  EXPECT_EQ(ranOn, mainThread);
}

TEST_F(GtkWindowHostTest, WindowIsRegisteredUnderItsLabelWithItsSizeAndTitle) {
  const std::array<std::uint8_t, 16> pixels{};  // 2 x 2 RGBA
  const shell::WindowSettings settings{
      .title = "Quillmere", .innerWidth = 1200, .innerHeight = 800, .icon = {.width = 2, .height = 2, .rgba = pixels}};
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
  const shell::WindowSettings settings{.title = "Offline probe",
                                       .innerWidth = 400,
                                       .innerHeight = 300,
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
  webView.offlinePage = shell::OfflinePageSettings{.appName = "Quillmere", .serviceHosts = {"127.0.0.1"}};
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

  const std::string look =
      "JSON.stringify({button: document.getElementById('retry')?.textContent ?? null, "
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
  ASSERT_TRUE(evaluate(view,
                       "document.getElementById('retry').click(); "
                       "window.webkit.messageHandlers.ipc.postMessage('after'); 'sent'"));
  ASSERT_TRUE(pumpUntil([&] { return !messages.empty(); }));
  EXPECT_EQ(messages, std::vector<std::string>{"after"});
}

TEST_F(GtkWindowHostTest, XvfbsGlIsFoundToRunOnTheCpu) {
  // EGL itself, whether or not this machine has a GPU device: Xvfb offers no
  // direct rendering, so Mesa draws with its software driver.
  const std::optional<std::string> renderer = [] {
#if defined(QM_ADDRESS_SANITIZER)
    // Mesa's EGL keeps a block for the life of the process, allocated from a
    // driver it unloads again, so no suppression can name its frames.
    __lsan::ScopedDisabler mesaKeepsABlock;
#endif
    return askEglForRenderer(gdk_display_get_default());
  }();
  ASSERT_TRUE(renderer) << "EGL gave nothing for the Xvfb display";
  EXPECT_EQ(compositingFor(*renderer), Compositing::Cpu) << *renderer;

  // The start-up probe asks EGL only where a GPU device exists.
  std::error_code error;
  bool gpuDevice = fs::exists("/dev/nvidiactl", error);
  for (const auto& entry : fs::directory_iterator("/dev/dri", error)) {
    const std::string name = entry.path().filename().string();
    gpuDevice = gpuDevice || name.starts_with("renderD") || name.starts_with("card");
  }
  const auto found =
      findGlRenderer(gdk_display_get_default()).answerWithin(std::chrono::milliseconds(gpuDevice ? 20000 : 0));
  ASSERT_TRUE(found) << "no answer";
  EXPECT_EQ(*found, gpuDevice ? renderer : std::nullopt);
}

// A GL driver that hangs while it loads: whoever waits gets no answer once
// the limit has passed, and letting the probe go leaves its thread behind
// rather than wait for it (as a std::async future would).
TEST(GlRendererProbe, AProbeThatHangsIsLeftBehindOnceItsTimeIsUp) {
  struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void release() {
      {
        std::lock_guard lock(mutex);
        open = true;
      }
      opened.notify_all();
    }
  };
  auto gate = std::make_shared<Gate>();
  auto answeredLate = std::make_shared<std::atomic<bool>>(false);
  // Opens the gate should letting the probe go wait for its thread, so such
  // a fault fails the test rather than hang it.
  std::thread rescue([gate] {
    std::unique_lock lock(gate->mutex);
    if (!gate->opened.wait_for(lock, std::chrono::seconds(5), [&] { return gate->open; })) {
      gate->open = true;
      gate->opened.notify_all();
    }
  });
  {
    const auto probe = GlRendererProbe::start([gate, answeredLate] {
      std::unique_lock lock(gate->mutex);
      gate->opened.wait(lock, [&] { return gate->open; });
      *answeredLate = true;
      return std::optional<std::string>("llvmpipe");
    });
    const auto answer = probe.answerWithin(std::chrono::milliseconds(50));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().waited, std::chrono::milliseconds(50));
  }
  EXPECT_FALSE(*answeredLate) << "letting the probe go waited for its thread";
  gate->release();
  rescue.join();
}

TEST(GlRendererProbe, AnAnswerInTimeIsTheProbesOwn) {
  const auto probe = GlRendererProbe::start([] { return std::optional<std::string>("Mesa Intel(R) UHD 620"); });
  const auto answer = probe.answerWithin(std::chrono::seconds(20));
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "Mesa Intel(R) UHD 620");
  const auto none =
      GlRendererProbe::start([] { return std::optional<std::string>(); }).answerWithin(std::chrono::seconds(20));
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
}

// A web view of its own in a window of its own, for the window's parts
// built on one.
struct BareView {
  BareView() {
    context = adopt(webkit_web_context_new());
    view =
        WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), nullptr)));
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    gtk_container_add(GTK_CONTAINER(window), overlay);
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  }
  ~BareView() {
    gtk_widget_destroy(window);
    g_object_unref(view);
  }
  void show(GtkWidget* bar) {
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay), bar);
    gtk_widget_show_all(window);
  }

  GObjectPtr<WebKitWebContext> context;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* overlay = nullptr;
};

GtkWidget* buttonLabelled(GtkWidget* bar, std::string_view label) {
  GtkWidget* found = nullptr;
  GtkWidget* row = gtk_bin_get_child(GTK_BIN(bar));
  GList* children = gtk_container_get_children(GTK_CONTAINER(row));
  for (GList* child = children; child != nullptr; child = child->next) {
    if (GTK_IS_BUTTON(child->data) && gtk_button_get_label(GTK_BUTTON(child->data)) == label) {
      found = GTK_WIDGET(child->data);
    }
  }
  g_list_free(children);
  return found;
}

// The prompt appears under the user's pointer and keys, where a page can
// have them busy: for half a second its buttons take nothing.
TEST_F(GtkWindowHostTest, PermissionPromptTakesNoAnswerJustAfterItAppears) {
  BareView bare;
  const fs::path profile = root_ / "prompt-profile";
  fs::create_directories(profile);
  PermissionPrompts prompts(bare.context.get(), bare.view, profile, {"127.0.0.1"});
  bare.show(prompts.bar());
  webkit_web_view_load_html(bare.view, "<script>navigator.geolocation.getCurrentPosition(() => {}, () => {});</script>",
                            "http://127.0.0.1/");
  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_get_visible(prompts.bar()) != FALSE; }));
  GtkWidget* allow = buttonLabelled(prompts.bar(), "_Allow");
  ASSERT_NE(allow, nullptr);
  const auto shown = std::chrono::steady_clock::now();
  // Alt+A at once. A button answers a quarter second after its mnemonic,
  // once it has shown itself pressed.
  (void)gtk_widget_mnemonic_activate(allow, FALSE);
  g_usleep(300'000);
  while (g_main_context_iteration(nullptr, FALSE)) {}
  EXPECT_TRUE(gtk_widget_get_visible(prompts.bar())) << "answered at once";
  EXPECT_FALSE(fs::exists(profile / "permissions.json"));

  ASSERT_TRUE(pumpUntil([&] { return gtk_widget_is_sensitive(allow) != FALSE; }));
  EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(400));
  (void)gtk_widget_mnemonic_activate(allow, FALSE);
  EXPECT_TRUE(pumpUntil([&] { return gtk_widget_get_visible(prompts.bar()) == FALSE; }));
  std::ifstream answers(profile / "permissions.json");
  std::stringstream text;
  text << answers.rdbuf();
  EXPECT_NE(text.str().find("\"http://127.0.0.1\": {\n    \"geolocation\": \"allow\""), std::string::npos)
      << text.str();
}

// Serves one attachment to whoever connects, until stopped.
class AttachmentServer {
 public:
  explicit AttachmentServer(std::string body) : body_(std::move(body)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      ADD_FAILURE() << "no loopback listener";
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (;;) {
        const int client = ::accept(listener_, nullptr, nullptr);
        if (client < 0 || stopping_) break;
        std::string request;
        char chunk[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
          const ssize_t got = ::read(client, chunk, sizeof chunk);
          if (got <= 0) break;
          request.append(chunk, static_cast<std::size_t>(got));
        }
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            "Content-Disposition: attachment; filename=\"swap.bin\"\r\nContent-Length: " +
            std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n" + body_;
        (void)::write(client, answer.data(), answer.size());
        ::close(client);
      }
    });
  }
  ~AttachmentServer() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/swap.bin"; }

 private:
  std::string body_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::thread thread_;
};

// In a download folder others may write to (sticky, as /tmp is), someone
// puts a link to a file of the user's under a name the download will use,
// before the engine writes: under the temporary name, or under the name the
// engine writes the data under before it moves it there. Like any other user
// of such a folder they can add entries but not remove the client's. The
// link is never written through: the download fails, or it goes on in a file
// of its own.
TEST_F(GtkWindowHostTest, DownloadNeverWritesThroughAnEntryPutUnderItsNames) {
  struct Case {
    const char* suffix;  // after the temporary name
    bool saved;
  };
  for (const Case& c : {Case{"", false}, Case{".wkdownload", true}}) {
    SCOPED_TRACE(std::string("a link at the temporary name") + c.suffix);
    const fs::path folder = root_ / "shared-downloads";
    const fs::path config = root_ / "swap-config";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all | fs::perms::sticky_bit);
    fs::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << folder.string() << "\"\n";
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const fs::path victim = root_ / "victim.txt";
    std::ofstream(victim) << "the user's own file";

    AttachmentServer server("written by the download");
    BareView bare;
    // No service hosts: every download is the service's, so the one started
    // here (by no page, with no Sec-Fetch-Site) reaches the folder at all.
    Downloads downloads(bare.context.get(), {}, nullptr);
    bare.show(downloads.bar());
    struct Swap {
      fs::path victim;
      std::string suffix;
      int planted = -1;
      bool ended = false;
      bool failed = false;
    } placed{victim, c.suffix};
    g_signal_connect(
        bare.context.get(), "download-started",
        reinterpret_cast<GCallback>(+[](WebKitWebContext*, WebKitDownload* download, Swap* swap) {
          g_signal_connect(download, "notify::destination",
                           reinterpret_cast<GCallback>(+[](WebKitDownload* d, GParamSpec*, Swap* s) {
                             GCharPtr path(g_filename_from_uri(webkit_download_get_destination(d), nullptr, nullptr));
                             ASSERT_TRUE(path);
                             // Added where the name is free; what is there stays.
                             s->planted = ::symlink(s->victim.c_str(), (path.get() + s->suffix).c_str());
                           }),
                           swap);
          g_signal_connect(download, "failed",
                           reinterpret_cast<GCallback>(+[](WebKitDownload*, GError*, Swap* s) { s->failed = true; }),
                           swap);
          g_signal_connect(download, "finished",
                           reinterpret_cast<GCallback>(+[](WebKitDownload*, Swap* s) { s->ended = true; }), swap);
        }),
        &placed);
    webkit_web_view_download_uri(bare.view, server.url().c_str());
    ASSERT_TRUE(pumpUntil([&] { return placed.ended; }, std::chrono::seconds(20)));
    while (g_main_context_iteration(nullptr, FALSE)) {}
    unsetenv("XDG_CONFIG_HOME");
    std::ifstream kept(victim);
    std::stringstream text;
    text << kept.rdbuf();
    EXPECT_EQ(text.str(), "the user's own file");
    if (!c.saved) {
      EXPECT_EQ(placed.planted, 0) << "the temporary name was taken before the engine wrote";
      EXPECT_TRUE(placed.failed);
      EXPECT_FALSE(fs::exists(folder / "swap.bin"));
      continue;
    }
    EXPECT_FALSE(placed.failed);
    std::ifstream saved(folder / "swap.bin");
    std::stringstream body;
    body << saved.rdbuf();
    EXPECT_EQ(body.str(), "written by the download");
    // Nothing else is left in the folder: no backup, no writing name.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder)) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{"swap.bin"});
  }
}

}  // namespace
}  // namespace qm::platform::gtk
