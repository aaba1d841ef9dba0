#include "platform/gtk/window_host.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <system_error>

#include "platform/gtk/dialog_markup.hpp"
#include "platform/gtk/engine_environment.hpp"
#include "platform/gtk/main_window.hpp"
#include "platform/gtk/notification_icon.hpp"
#include "platform/gtk/profile.hpp"
#include "shell/external_opener.hpp"
#include "shell/fatal.hpp"
#include "shell/host_factory.hpp"
#include "shell/startup_trace.hpp"
#include "shell/system.hpp"

namespace qm::platform::gtk {

namespace {

void requireMainThread(std::thread::id mainThread, std::string_view operation) {
  if (std::this_thread::get_id() != mainThread) shell::fatal("window operation called off the main thread", operation);
}

// How long the first web view waits for the GL probe. Past it the probe is
// left to finish alone and the engine's default compositing stands: the probe
// runs only where a GPU device exists, and a driver that hangs there must not
// hold the window back.
constexpr std::chrono::milliseconds glProbeLimit{1000};

// Openings whose launcher has not answered yet, at most; a page that asks
// for more meanwhile is refused rather than given a thread per request.
constexpr int maxOpeningsUnderWay = 4;

gboolean runQueued(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

}  // namespace

WindowHost::WindowHost() = default;
WindowHost::~WindowHost() = default;

std::expected<void, shell::HostError> WindowHost::createEventLoop() {
  // GTK belongs to the thread that initialises it; the process's first
  // thread is the one whose id is the process id.
  if (gettid() != getpid()) shell::fatal("the event loop must be created on the main thread");
  if (loopCreated_) return std::unexpected(shell::HostError{"the event loop exists already"});
  // The configuration thread has ended; GTK starts none before it is
  // initialised.
  prepareEngineEnvironment();
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    return std::unexpected(shell::HostError{"failed to initialise GTK: cannot open the display"});
  }
  mainThread_ = std::this_thread::get_id();
  loopCreated_ = true;
  glRenderer_ = findGlRenderer(gdk_display_get_default());
  return {};
}

int WindowHost::runEventLoop(shell::LoopHandler handler) {
  requireMainThread(mainThread_, "run event loop");
  handler_ = std::move(handler);
  // Ready comes from inside the loop, before anything else it dispatches.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer self) {
        static_cast<WindowHost*>(self)->deliver(shell::LoopEvent::Ready);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
  gtk_main();
  deliver(shell::LoopEvent::Exit);
  sys::exitProcess(0);
}

void WindowHost::deliver(shell::LoopEvent event) {
  shell::LoopControl control;
  if (handler_) handler_(event, control);
}

void WindowHost::windowDestroyed(shell::WindowId id) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if (it->second->id() == id) {
      windows_.erase(it);
      break;
    }
  }
  if (!windows_.empty()) return;
  shell::LoopControl control;
  if (handler_) handler_(shell::LoopEvent::ExitRequested, control);
  if (!control.exitPrevented()) gtk_main_quit();
}

std::expected<shell::WindowId, shell::HostError> WindowHost::createWindow(std::string_view label,
                                                                          const shell::WindowSettings& window,
                                                                          shell::WebViewSettings webView) {
  requireMainThread(mainThread_, "create window");
  if (!loopCreated_) return std::unexpected(shell::HostError{"the event loop has not been created"});
  if (windows_.contains(label)) {
    return std::unexpected(shell::HostError{"a window labelled '" + std::string(label) + "' exists already"});
  }
  auto dataHome = userDataFolder(sys::environmentVariable("XDG_DATA_HOME"), g_get_home_dir());
  if (!dataHome) return std::unexpected(dataHome.error());
  auto profile = prepareProfileFolder(*dataHome, webView.dataFolderName);
  if (!profile) return std::unexpected(profile.error());

  const auto renderer = glRenderer_->answerWithin(glProbeLimit);
  const Compositing compositing = renderer ? compositingFor(*renderer) : Compositing::EngineDefault;
  shell::startupMark("compositing", std::string(compositingName(compositing)) +
                                        (renderer ? " (GL renderer: " + renderer->value_or("none") + ")"
                                                  : " (the GL probe gave no answer within " +
                                                        std::to_string(renderer.error().waited.count()) + " ms)"));

  const shell::WindowId id = nextId_++;
  auto created = MainWindow::create(*this, id, *profile, window, std::move(webView), compositing);
  if (!created) return std::unexpected(created.error());
  windows_.emplace(std::string(label), std::move(*created));
  return id;
}

MainWindow* WindowHost::byId(shell::WindowId id) {
  for (auto& [label, window] : windows_) {
    if (window->id() == id) return window.get();
  }
  return nullptr;
}

std::optional<shell::WindowId> WindowHost::findWindow(std::string_view label) {
  requireMainThread(mainThread_, "find window");
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return found->second->id();
}

void WindowHost::focusWindow(shell::WindowId id) {
  requireMainThread(mainThread_, "focus window");
  MainWindow* window = byId(id);
  if (window == nullptr || window->window() == nullptr) return;
  if (window->hiddenInBackground()) {
    window->showFromBackground();
    gtk_window_present(window->window());
    return;
  }
  GtkWidget* widget = GTK_WIDGET(window->window());
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (gtk_widget_get_visible(widget) == FALSE || surface == nullptr) return;
  if ((gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0) return;
  if (gtk_window_is_active(window->window()) != FALSE) return;
  gtk_window_present(window->window());
}

void WindowHost::unminimiseWindow(shell::WindowId id) {
  requireMainThread(mainThread_, "unminimise window");
  MainWindow* window = byId(id);
  if (window == nullptr || window->window() == nullptr) return;
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window->window()));
  if (surface != nullptr && (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0) {
    gtk_window_deiconify(window->window());
  }
}

void WindowHost::showBadge(shell::WindowId id, const webhost::Badge& badge) {
  requireMainThread(mainThread_, "show badge");
  if (MainWindow* window = byId(id)) window->showBadge(badge);
}

std::expected<void, shell::HostError> WindowHost::loadUrl(shell::WindowId id, std::string_view url) {
  requireMainThread(mainThread_, "load url");
  MainWindow* window = byId(id);
  if (window == nullptr) return std::unexpected(shell::HostError{"no such window"});
  return window->load(url);
}

void WindowHost::closeWindow(shell::WindowId id) {
  requireMainThread(mainThread_, "close window");
  MainWindow* window = byId(id);
  // Destroyed rather than asked to close: nothing hides it.
  if (window != nullptr && window->window() != nullptr) gtk_widget_destroy(GTK_WIDGET(window->window()));
}

std::expected<void, shell::HostError> WindowHost::addNotificationIcon(shell::NotificationIconSettings settings) {
  requireMainThread(mainThread_, "add notification icon");
  if (notificationIcon_) return std::unexpected(shell::HostError{"the notification-area icon exists already"});
  const gchar* program = g_get_prgname();
  // A window hidden while the panel showed the icon would be out of reach
  // once the panel is gone: it comes back.
  notificationIcon_ =
      std::make_unique<NotificationIcon>(std::move(settings), program != nullptr ? program : "", [this] {
        for (auto& [label, window] : windows_) {
          window->showFromBackground();
        }
      });
  return {};
}

bool WindowHost::notificationIconShown() { return notificationIcon_ && notificationIcon_->shown(); }

void WindowHost::showErrorDialog(std::string_view title, std::string_view textWithLinks) {
  requireMainThread(mainThread_, "show error dialog");
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", "");
  const std::string titleText(title);
  gtk_window_set_title(GTK_WINDOW(dialog), titleText.c_str());
  gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), dialogMarkup(textWithLinks).c_str());
  // A link opens with the default handler and leaves the dialog open.
  GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  for (GList* child = children; child != nullptr; child = child->next) {
    if (!GTK_IS_LABEL(child->data)) continue;
    g_signal_connect(child->data, "activate-link",
                     reinterpret_cast<GCallback>(+[](GtkLabel*, gchar* uri, gpointer self) -> gboolean {
                       (void)static_cast<WindowHost*>(self)->openWithDefaultHandler(uri, {});
                       return TRUE;
                     }),
                     this);
  }
  g_list_free(children);
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

std::expected<void, shell::HostError> WindowHost::openWithDefaultHandler(std::string_view url,
                                                                         shell::OpenOutcome outcome) {
  auto text = shell::ExternalOpener::openingText(url);
  if (!text) return std::unexpected(shell::HostError{text.error().message});
  // The launcher may take half a second to tell whether it started a
  // handler; the window's thread goes on meanwhile, on a thread of the
  // opening's own, of which only so many run at once.
  int underWay = openingsUnderWay_->load();
  do {
    if (underWay >= maxOpeningsUnderWay) {
      return std::unexpected(
          shell::HostError{"not opened: " + std::to_string(maxOpeningsUnderWay) + " openings are already under way"});
    }
  } while (!openingsUnderWay_->compare_exchange_weak(underWay, underWay + 1));
  auto launch = [this, underWayCount = openingsUnderWay_, text = std::move(*text),
                 outcome = std::move(outcome)]() mutable {
    shell::ExternalOpener opener(shell::systemOpener());
    auto launched = opener.launch(text);
    if (!launched) g_warning("could not open %s: %s", text.c_str(), launched.error().message.c_str());
    underWayCount->fetch_sub(1);
    if (!outcome) return;
    // The host lives as long as the process (endProcess never returns).
    runOnMainThread([outcome = std::move(outcome),
                     result = launched ? std::expected<void, shell::HostError>{}
                                       : std::unexpected(shell::HostError{std::move(launched.error().message)})] {
      outcome(result);
    });
  };
  try {
    std::thread(std::move(launch)).detach();
  } catch (const std::system_error& error) {
    openingsUnderWay_->fetch_sub(1);
    return std::unexpected(shell::HostError{std::string("not opened: no thread for the launcher: ") + error.what()});
  }
  return {};
}

shell::PageTransport WindowHost::pageTransport() const {
  // Host schemes are custom schemes here, and WebKit's script message
  // handlers are the page-message channel.
  return shell::PageTransport{.messageSchemeBase = "ipc://localhost/",
                              .pageMessageChannel = {"webkit", "messageHandlers", "ipc", "postMessage"}};
}

void WindowHost::runOnMainThread(std::function<void()> fn) {
  if (std::this_thread::get_id() == mainThread_) {
    fn();
    return;
  }
  // g_idle_add is safe from any thread and wakes the main context.
  g_idle_add_full(G_PRIORITY_DEFAULT, &runQueued, new std::function<void()>(std::move(fn)),
                  [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void WindowHost::endProcess(int exitCode) { sys::exitProcess(exitCode); }

}  // namespace qm::platform::gtk

namespace qm::platform {

std::unique_ptr<shell::WindowHost> createWindowHost() { return std::make_unique<gtk::WindowHost>(); }

}  // namespace qm::platform
