/*
 * Hosts a WebView2 browser in a parent window and turns its events into host callbacks. create
 * loads the saved zoom and calls start, which makes the environment, then the controller, then
 * applies settings, handlers and scripts, so these are in place before a page is loaded. Creation
 * waits in nested message loops, where the window can be closed, so abandoned_ is tested between
 * steps. Later, navigation starts and ends are paired by id, while page messages pass the offline
 * page and the recovery before the host. restart tears the browser down and runs start again on
 * the same object.
 */
#include "platform/webview2/web_view.hpp"

// clang-format off
#include <windows.h>
#include <shlwapi.h>
// clang-format on

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "platform/webview2/co_task_string.hpp"
#include "platform/webview2/environment.hpp"
#include "platform/webview2/handler.hpp"
#include "platform/webview2/process_recovery.hpp"
#include "platform/win32_common/text.hpp"
#include "shell/profile_files.hpp"
#include "shell/zoom_steps.hpp"
#include "url/url.hpp"
#include "webhost/file_drop.hpp"

namespace qm::platform::webview2 {

namespace {

// The buffer needs 11 characters: "0x", eight digits and the terminator. E_FAIL gives "HRESULT
// 0x80004005". The cast matches %lX, which takes an unsigned long.
std::string hresultText(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return std::string("HRESULT ") + text;
}

// WebView2 answers through the thread's message queue, so creation waits by
// running the loop. A WM_QUIT seen here is put back for the real loop.
bool pumpMessagesUntil(const bool& done) {
  // done is a reference that a completion handler sets from inside DispatchMessageW, so it is read
  // again after every message. If it is already true, no message is taken. Other window messages
  // are dispatched here too, so callers must expect the parent to have changed when this returns.
  MSG message;
  while (!done) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    // GetMessageW reports an error as -1, which would pass as "got a message" in a plain truth
    // test and leave an unfilled message to dispatch.
    if (got == -1) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

// Holds the answer of one asynchronous creation call. The handler and the waiting method share it
// through a shared_ptr. result starts as E_FAIL, so an answer that never came cannot read as
// success.
template <typename T>
struct Completion {
  bool done = false;
  HRESULT result = E_FAIL;
  ComPtr<T> value;
  void finish(HRESULT answer, T* created) {
    result = answer;
    // The runtime only lends the pointer for the length of the callback, so it is taken with
    // share; adopt is for a reference the host already owns, as with the stream in
    // onWebResourceRequested.
    value = ComPtr<T>::share(created);
    // Set last, because it ends the wait in pumpMessagesUntil and the other two fields are read
    // right after that.
    done = true;
  }
};

// The phrase goes into the response next to the numeric status. A status not listed here gets an
// empty phrase and still keeps its number.
const wchar_t* reasonPhrase(int status) {
  switch (status) {
    case 200: return L"OK";
    case 204: return L"No Content";
    case 400: return L"Bad Request";
    case 403: return L"Forbidden";
    case 404: return L"Not Found";
    case 405: return L"Method Not Allowed";
    case 500: return L"Internal Server Error";
    default: return L"";
  }
}

// Reads until the stream ends. A null stream, as for a request without a body, gives an empty
// vector.
std::vector<std::uint8_t> readStream(IStream* stream) {
  std::vector<std::uint8_t> bytes;
  if (stream == nullptr) return bytes;
  std::uint8_t chunk[4096];
  for (;;) {
    ULONG read = 0;
    const HRESULT result = stream->Read(chunk, sizeof chunk, &read);
    // Appended before the result is tested, because the last block can arrive together with
    // S_FALSE. A body of 10000 bytes comes as 4096, 4096 and 1808; testing first could lose the
    // 1808.
    bytes.insert(bytes.end(), chunk, chunk + read);
    if (FAILED(result) || result == S_FALSE || read == 0) break;
  }
  return bytes;
}

// Keeps the headers as a list of pairs in the iterator's order, so a name that occurs twice stays
// twice. Null headers or a missing iterator give an empty list.
std::vector<std::pair<std::string, std::string>> readHeaders(ICoreWebView2HttpRequestHeaders* headers) {
  std::vector<std::pair<std::string, std::string>> out;
  ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
  if (headers == nullptr || FAILED(headers->GetIterator(iterator.put())) || !iterator) return out;
  BOOL hasCurrent = FALSE;
  while (SUCCEEDED(iterator->get_HasCurrentHeader(&hasCurrent)) && hasCurrent) {
    LPWSTR name = nullptr;
    LPWSTR value = nullptr;
    if (SUCCEEDED(iterator->GetCurrentHeader(&name, &value))) {
      // The runtime allocates both strings and leaves them to the caller to free, so each goes
      // straight into takeCoTaskString.
      out.emplace_back(win32::toUtf8(takeCoTaskString(name)), win32::toUtf8(takeCoTaskString(value)));
    }
    BOOL hasNext = FALSE;
    if (FAILED(iterator->MoveNext(&hasNext)) || !hasNext) break;
  }
  return out;
}

}  // namespace

// Builds the view in an order the steps depend on: zoom level, browser, then the two helpers that
// work on the finished view. On an error the unique_ptr destroys the half-made view, and its
// destructor closes what exists so far.
std::expected<std::unique_ptr<WebView>, std::string> WebView::create(const Loader& loader, HWND parent,
                                                                     const std::optional<std::wstring>& userDataFolder,
                                                                     shell::WebViewSettings settings,
                                                                     std::function<void()> onCloseRequested,
                                                                     std::function<void(win32::FileDrop)> onFileDrop) {
  std::unique_ptr<WebView> view(new WebView(std::move(settings), std::move(onCloseRequested), std::move(onFileDrop)));
  // Only the address is kept, so the caller's loader has to stay alive as long as the view may use
  // it. restart points loader_ at a loader of the view's own.
  view->loader_ = &loader;
  view->parent_ = parent;
  view->userDataFolder_ = userDataFolder;
  // Read before start, because configure turns zoomPercent_ into the controller's zoom factor. A
  // file that is missing, unreadable or does not parse leaves the level the view was constructed
  // with.
  if (view->settings_.userZoom && userDataFolder) {
    const auto text = sys::readSmallFile(win32::toUtf8(view->zoomFile()), shell::largestZoomFileBytes);
    if (text && *text) {
      view->zoomPercent_ = shell::parseZoomFile(**text).value_or(view->zoomPercent_);
    }
  }
  if (auto started = view->start(); !started) return std::unexpected(started.error());
  // These helpers are created after start, so events that arrive during creation find both
  // pointers null; the handlers test for that. restart does not recreate them, since they refer to
  // this object and not to the browser it replaces.
  if (view->settings_.offlinePage) {
    const auto channel = shell::PageTransport{}.pageMessageChannel;
    auto page = OfflinePage::create(*view, *view->settings_.offlinePage, channel);
    if (!page) return std::unexpected(page.error());
    view->offlinePage_ = std::move(*page);
    auto recovery = ProcessRecovery::create(*view, *view->settings_.offlinePage, view->settings_.initialUrl, channel);
    if (!recovery) return std::unexpected(recovery.error());
    view->processRecovery_ = std::move(*recovery);
  }
  // Comes after the recovery exists, because fitToParent passes the call on to it.
  view->fitToParent();
  view->focus();
  return view;
}

// Wraps createAndSetUp so that creating_ is true exactly while its nested message loops may run,
// and is cleared on failure too. Used by both create and restart.
std::expected<void, std::string> WebView::start() {
  creating_ = true;
  auto started = createAndSetUp();
  creating_ = false;
  // Tested once more because adding the scripts pumps messages after the last test in
  // createAndSetUp. A failure that already has its own message keeps it.
  if (started && abandoned_) return std::unexpected("the web view's window was closed while it was created");
  return started;
}

// Two asynchronous steps, each waited for by pumping messages, then the synchronous setup. Results
// go into the members as soon as they arrive, so that cleanup can find them when a later step
// fails.
std::expected<void, std::string> WebView::createAndSetUp() {
  // The environment (browser arguments, language, target version, profile).
  auto options = makeEnvironmentOptions(
      {std::wstring(additionalBrowserArguments), userUiLanguage(), std::wstring(targetCompatibleBrowserVersion)});
  // The completion handlers own what they fill in, so an answer that comes
  // after creation gave up touches nothing that is gone.
  auto environment = std::make_shared<Completion<ICoreWebView2Environment>>();
  auto environmentHandler = makeHandler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      [environment](HRESULT result, ICoreWebView2Environment* created) {
        environment->finish(result, created);
        return S_OK;
      });
  // Without a folder the runtime gets null and picks its own default place for the profile.
  const HRESULT started = loader_->createEnvironment(userDataFolder_ ? userDataFolder_->c_str() : nullptr,
                                                     options.get(), environmentHandler.get());
  // When the call itself is refused, no answer is to be expected, so this must return before the
  // wait or the loop would have nothing to end it. A failure found later arrives in
  // environment->result instead.
  if (FAILED(started)) return std::unexpected("cannot create the WebView2 environment: " + hresultText(started));
  if (!pumpMessagesUntil(environment->done))
    return std::unexpected("the event loop ended while the web view was created");
  if (FAILED(environment->result) || !environment->value) {
    return std::unexpected("cannot create the WebView2 environment: " + hresultText(environment->result));
  }
  environment_ = environment->value;
  if (abandoned_) return std::unexpected("the web view's window was closed while it was created");
  // Needs environment_ and comes before the controller is requested, so the exit of the browser
  // process that serves this controller is already being watched.
  watchBrowserExit();

  // The controller, in the parent child window.
  auto controller = std::make_shared<Completion<ICoreWebView2Controller>>();
  auto controllerHandler = makeHandler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      [controller](HRESULT result, ICoreWebView2Controller* created) {
        controller->finish(result, created);
        return S_OK;
      });
  const HRESULT requested = environment_->CreateCoreWebView2Controller(parent_, controllerHandler.get());
  if (FAILED(requested)) return std::unexpected("cannot create the WebView2 controller: " + hresultText(requested));
  if (!pumpMessagesUntil(controller->done))
    return std::unexpected("the event loop ended while the web view was created");
  if (FAILED(controller->result) || !controller->value) {
    return std::unexpected("cannot create the WebView2 controller: " + hresultText(controller->result));
  }
  // Stored before the window is tested: from here on the destructor or closeBrowser will close the
  // controller, even if creation stops at the next line.
  controller_ = controller->value;
  // The parent may have been destroyed while the loop ran. IsWindow asks the system directly, in
  // addition to the flag.
  if (abandoned_ || !IsWindow(parent_)) {
    return std::unexpected("the web view's window was closed while it was created");
  }
  if (FAILED(controller_->get_CoreWebView2(webView_.put())) || !webView_) {
    return std::unexpected("the WebView2 controller has no web view");
  }

  // No page has been requested yet, so the first one meets the settings, the handlers and the
  // scripts together. configure also has to precede subscribe, so that setting the initial zoom is
  // not reported back as a change by the user.
  if (auto configured = configure(); !configured) return std::unexpected(configured.error());
  if (auto subscribed = subscribe(); !subscribed) return std::unexpected(subscribed.error());
  return addDocumentCreationScripts();
}

// The event belongs to the environment and not to the web view, so it can still arrive after
// closeBrowser has released the controller. browserExited_ starts at false again for each new
// environment.
void WebView::watchBrowserExit() {
  browserExited_ = false;
  exitEvents_ = environment_.query<ICoreWebView2Environment5>();
  if (!exitEvents_) return;  // before SDK 1.0.992: the recovery retries instead
  auto exited = makeHandler<ICoreWebView2BrowserProcessExitedEventHandler>(
      [this](ICoreWebView2Environment*, ICoreWebView2BrowserProcessExitedEventArgs*) {
        browserExited_ = true;
        if (processRecovery_) processRecovery_->browserProcessExited();
        return S_OK;
      });
  // exitEvents_ doubles as the sign that a handler is registered. Dropping it on failure keeps
  // forgetEnvironment from removing a token that was never handed out.
  if (FAILED(exitEvents_->add_BrowserProcessExited(exited.get(), &exitToken_))) exitEvents_.reset();
}

// The handler is removed before the references go, because it holds a bare pointer to this view. A
// second call does nothing, as exitEvents_ is null by then.
void WebView::forgetEnvironment() {
  if (exitEvents_) exitEvents_->remove_BrowserProcessExited(exitToken_);
  exitEvents_.reset();
  environment_.reset();
}

void WebView::closeBrowser() {
  // The runtime closed the controller already; closing it here releases
  // what the host still holds of it.
  if (controller_) controller_->Close();
  // With these null, navigate and showDocument return an error, and focus and notifyParentMoved do
  // nothing, until a new start succeeds.
  webView_.reset();
  controller_.reset();
  // The ids belong to the closed browser. An entry left here would never be completed, or could be
  // taken for a navigation of the next browser. lastPage_ is not cleared.
  navigations_.clear();
  documentRequested_ = false;
  documentNavigation_.reset();
}

// Replaces the browser under the living object, from the search for the runtime up to size and
// focus. It loads no page: the new web view stays empty until someone navigates it.
std::expected<void, std::string> WebView::restart() {
  closeBrowser();
  forgetEnvironment();
  // Searched anew instead of reusing the old loader, since the installed runtime may have changed
  // or gone since the view was created.
  auto found = Loader::find();
  if (!found) return std::unexpected("cannot find the WebView2 runtime again: " + found.error());
  if (!found->availableBrowserVersion()) return std::unexpected("no WebView2 runtime is available any more");
  // loader_ is a plain pointer, so the loader it points to is stored in found_, which belongs to
  // the view.
  loader_ = &found_.emplace_back(std::move(*found));
  if (auto started = start(); !started) {
    // Nothing half made stays: the next attempt starts from nothing.
    closeBrowser();
    forgetEnvironment();
    return started;
  }
  // A minimised window's web view stays hidden until the window is restored.
  if (!visible_) setVisible(false);
  fitToParent();
  focus();
  return {};
}

// The order matters: first the helpers that call into this view, then the browser whose handlers
// hold a bare pointer to it, and last the environment with its exit handler.
WebView::~WebView() {
  processRecovery_.reset();  // navigates this web view
  offlinePage_.reset();      // navigates this web view
  if (controller_) controller_->Close();
  forgetEnvironment();
}

// Applies settings to a fresh controller, so it runs again after each restart. An error here ends
// the creation.
std::expected<void, std::string> WebView::configure() {
  ComPtr<ICoreWebView2Settings> settings;
  if (FAILED(webView_->get_Settings(settings.put())) || !settings)
    return std::unexpected("cannot read the web view's settings");
  // Browser accelerator keys stay at the runtime's default; the user agent,
  // web messages and script dialogs too.
  const HRESULT results[] = {
      settings->put_IsStatusBarEnabled(FALSE),
      settings->put_IsZoomControlEnabled(settings_.userZoom ? TRUE : FALSE),
      settings->put_AreDevToolsEnabled(FALSE),
      settings->put_IsScriptEnabled(TRUE),
      settings->put_AreDefaultContextMenusEnabled(TRUE),
  };
  for (HRESULT result : results) {
    if (FAILED(result)) return std::unexpected("cannot apply the web view's settings: " + hresultText(result));
  }
  // The later settings interfaces exist from the runtime version the
  // environment targets on.
  auto settings4 = settings.query<ICoreWebView2Settings4>();
  auto settings5 = settings.query<ICoreWebView2Settings5>();
  auto settings6 = settings.query<ICoreWebView2Settings6>();
  if (!settings4 || !settings5 || !settings6) return std::unexpected("the WebView2 runtime is too old");
  const HRESULT later[] = {
      settings4->put_IsGeneralAutofillEnabled(TRUE),
      settings5->put_IsPinchZoomEnabled(FALSE),
      settings6->put_IsSwipeNavigationEnabled(FALSE),
  };
  for (HRESULT result : later) {
    if (FAILED(result)) return std::unexpected("cannot apply the web view's settings: " + hresultText(result));
  }
  // The web view's own window covers the client area, so OLE hands every
  // drag over the page to the runtime's drop target, never to the frame's:
  // the runtime must accept files for the page's document script to hand
  // them to the host (which keeps them from the page and from navigation).
  if (auto controller4 = controller_.query<ICoreWebView2Controller4>(); controller4) {
    controller4->put_AllowExternalDrop(TRUE);
  }
  // The level set here is the web view's default: every page opens at it,
  // and the runtime's Ctrl+0 would return to it.
  if (settings_.userZoom) {
    // The runtime takes a factor, the view keeps whole percent: 125 becomes 1.25. Dividing by
    // 100.0 matters, as an integer division would give 1.
    if (const HRESULT zoomed = controller_->put_ZoomFactor(zoomPercent_ / 100.0); FAILED(zoomed)) {
      return std::unexpected("cannot set the page zoom: " + hresultText(zoomed));
    }
  }
  return {};
}

// Empty without a user data folder; create and keepZoom test for the folder before they use the
// path.
std::wstring WebView::zoomFile() const {
  return userDataFolder_ ? *userDataFolder_ + L"\\" + win32::toWide(shell::zoomFileName) : std::wstring{};
}

// Both ways to change the zoom end here: the runtime's change event and Ctrl+0. An unchanged level
// returns at once, so repeated events do not write the file again.
void WebView::keepZoom(int percent) {
  if (percent == zoomPercent_) return;
  // Set before the runtime is told, so a call that came back with the same percent would stop at
  // the test above.
  zoomPercent_ = percent;
  // Made the default, so it stays across navigations: the runtime resets a
  // zoom the user chose on the next page otherwise. A factor in the
  // runtime's range raises no ZoomFactorChanged.
  if (controller_) controller_->put_ZoomFactor(percent / 100.0);
  if (!userDataFolder_) return;
  // A failed save is printed and otherwise ignored: the new level still holds for as long as this
  // view lives.
  if (auto saved = sys::replaceFile(win32::toUtf8(zoomFile()), shell::zoomFileText(percent)); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().message.c_str());
  }
}

std::expected<void, std::string> WebView::subscribeToZoom() {
  EventRegistrationToken token{};
  // Ctrl+plus, Ctrl+minus and Ctrl+wheel are the runtime's own zoom control,
  // by the same steps as shell/zoom_steps.hpp.
  auto changed = makeHandler<ICoreWebView2ZoomFactorChangedEventHandler>([this](ICoreWebView2Controller*, IUnknown*) {
    double factor = 0;
    // The event carries no factor of its own, so the current one is read back from the controller
    // and converted to percent.
    if (controller_ && SUCCEEDED(controller_->get_ZoomFactor(&factor))) keepZoom(shell::zoomPercentOfFactor(factor));
    return S_OK;
  });
  if (const HRESULT added = controller_->add_ZoomFactorChanged(changed.get(), &token); FAILED(added)) {
    return std::unexpected("cannot subscribe to zoom changes: " + hresultText(added));
  }
  // Ctrl+0 goes back to 100 %, not to the default the level above became.
  auto key = makeHandler<ICoreWebView2AcceleratorKeyPressedEventHandler>(
      [this](ICoreWebView2Controller*, ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
        COREWEBVIEW2_KEY_EVENT_KIND kind{};
        UINT pressed = 0;
        if (FAILED(args->get_KeyEventKind(&kind)) || FAILED(args->get_VirtualKey(&pressed))) return S_OK;
        // The high bit of GetKeyState is set while the key is down. Alt is excluded because
        // Windows reports AltGr as Ctrl+Alt, and AltGr+0 types a character on some layouts, such
        // as the closing brace on a German keyboard.
        const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        const bool alt = (GetKeyState(VK_MENU) & 0x8000) != 0;
        if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN || !control || alt ||
            (pressed != '0' && pressed != VK_NUMPAD0)) {
          return S_OK;
        }
        // Handled keeps the runtime from its own Ctrl+0. With a saved level of 150 that would
        // return to 1.5, the default set in configure, while keepZoom sets the factor to 1.0 and
        // saves it.
        args->put_Handled(TRUE);
        keepZoom(shell::defaultZoomPercent);
        return S_OK;
      });
  if (const HRESULT added = controller_->add_AcceleratorKeyPressed(key.get(), &token); FAILED(added)) {
    return std::unexpected("cannot subscribe to accelerator keys: " + hresultText(added));
  }
  return {};
}

// Registers the handlers on the new web view and stops at the first failure. One token is
// overwritten by each call and not kept: these handlers are not removed singly but go with the
// controller. They capture a bare this, which is why the destructor closes the controller.
std::expected<void, std::string> WebView::subscribe() {
  EventRegistrationToken token{};
  auto check = [](HRESULT result, const char* what) -> std::expected<void, std::string> {
    if (FAILED(result)) return std::unexpected(std::string("cannot subscribe to ") + what + ": " + hresultText(result));
    return {};
  };
  auto navigationStarting = makeHandler<ICoreWebView2NavigationStartingEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) { return onNavigationStarting(args); });
  if (auto done = check(webView_->add_NavigationStarting(navigationStarting.get(), &token), "navigation starts");
      !done) {
    return done;
  }
  auto navigationCompleted = makeHandler<ICoreWebView2NavigationCompletedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) { return onNavigationCompleted(args); });
  if (auto done = check(webView_->add_NavigationCompleted(navigationCompleted.get(), &token), "navigation ends");
      !done) {
    return done;
  }
  auto newWindow = makeHandler<ICoreWebView2NewWindowRequestedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) { return onNewWindowRequested(args); });
  if (auto done = check(webView_->add_NewWindowRequested(newWindow.get(), &token), "new-window requests"); !done) {
    return done;
  }
  auto closeRequested = makeHandler<ICoreWebView2WindowCloseRequestedEventHandler>([this](ICoreWebView2*, IUnknown*) {
    // Calling an empty std::function throws, so the callback is tested first.
    if (onCloseRequested_) onCloseRequested_();
    return S_OK;
  });
  if (auto done = check(webView_->add_WindowCloseRequested(closeRequested.get(), &token), "close requests"); !done) {
    return done;
  }
  auto processFailed = makeHandler<ICoreWebView2ProcessFailedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
        // processRecovery_ is null until create has made it, and stays null without an offline
        // page; process failures are then ignored here.
        if (processRecovery_ && SUCCEEDED(args->get_ProcessFailedKind(&kind))) processRecovery_->processFailed(kind);
        return S_OK;
      });
  if (auto done = check(webView_->add_ProcessFailed(processFailed.get(), &token), "process failures"); !done) {
    return done;
  }
  auto message = makeHandler<ICoreWebView2WebMessageReceivedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return onWebMessage(args); });
  if (auto done = check(webView_->add_WebMessageReceived(message.get(), &token), "page messages"); !done) return done;
  auto resource = makeHandler<ICoreWebView2WebResourceRequestedEventHandler>(
      [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
        return onWebResourceRequested(args);
      });
  // The event is raised just for addresses that match a filter, so this handler stays silent until
  // the filters below are added.
  if (auto done = check(webView_->add_WebResourceRequested(resource.get(), &token), "host scheme requests"); !done) {
    return done;
  }
  if (settings_.userZoom) {
    if (auto done = subscribeToZoom(); !done) return done;
  }
  // The host's schemes are served as http://<name>.localhost/; "ipc"
  // carries the page's messages.
  std::vector<std::wstring> filters{L"http://ipc.localhost/*"};
  for (const auto& scheme : settings_.hostSchemes) {
    std::wstring filter = L"http://" + win32::toWide(scheme) + L".localhost/*";
    // Names can repeat, and "ipc" may be among them. With the schemes "app", "app" and "ipc" the
    // list ends with two filters, one for ipc and one for app.
    if (std::find(filters.begin(), filters.end(), filter) == filters.end()) filters.push_back(std::move(filter));
  }
  for (const auto& filter : filters) {
    const HRESULT added =
        webView_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    if (auto done = check(added, "host scheme requests"); !done) return done;
  }
  return {};
}

std::expected<void, std::string> WebView::addDocumentCreationScripts() {
  // Each script is in place before the first document is created, so the
  // page's own scripts never run without the bridge.
  struct Additions {
    std::size_t pending = 0;
    HRESULT failure = S_OK;
    bool done = false;
    void finish(HRESULT result) {
      // A later success does not clear an earlier failure. If several scripts fail, the last
      // failure is the one reported.
      if (FAILED(result)) failure = result;
      done = --pending == 0;
    }
  };
  auto additions = std::make_shared<Additions>();
  // The drop script comes first, so its listeners run before any the
  // page's scripts add.
  std::vector<std::string> scripts{std::string(webhost::fileDropScript())};
  scripts.insert(scripts.end(), settings_.documentCreationScripts.begin(), settings_.documentCreationScripts.end());
  // Set to the full number before the first call. Counting up inside the loop could reach zero
  // after an early answer and end the wait with scripts outstanding. It is at least 1, because the
  // drop script is always in the list.
  additions->pending = scripts.size();
  additions->done = false;
  for (const auto& script : scripts) {
    auto added = makeHandler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [additions](HRESULT result, LPCWSTR) {
          additions->finish(result);
          return S_OK;
        });
    const HRESULT started = webView_->AddScriptToExecuteOnDocumentCreated(win32::toWide(script).c_str(), added.get());
    // A refused call gets no callback, so it is counted here; otherwise pending would never reach
    // zero and the wait would not end.
    if (FAILED(started)) additions->finish(started);
  }
  if (!pumpMessagesUntil(additions->done))
    return std::unexpected("the event loop ended while the web view was created");
  const HRESULT failure = additions->failure;
  if (FAILED(failure)) return std::unexpected("cannot add the page scripts: " + hresultText(failure));
  return {};
}

// Success means that the runtime accepted the request, not that the page loaded. The target still
// passes onNavigationStarting, which may cancel it, and the outcome arrives in
// onNavigationCompleted.
std::expected<void, std::string> WebView::navigate(std::string_view url) {
  if (!webView_) return std::unexpected("there is no web view to navigate");
  const HRESULT result = webView_->Navigate(win32::toWide(url).c_str());
  if (FAILED(result)) return std::unexpected("cannot navigate to " + std::string(url) + ": " + hresultText(result));
  return {};
}

std::expected<void, std::string> WebView::showDocument(std::string_view html) {
  if (!webView_) return std::unexpected("there is no web view to show the document in");
  // Set before the call so that it is in place whenever the start event comes. On failure it is
  // taken back, or the next data: or about:blank navigation would be mistaken for this document.
  documentRequested_ = true;
  const HRESULT result = webView_->NavigateToString(win32::toWide(html).c_str());
  if (FAILED(result)) {
    documentRequested_ = false;
    return std::unexpected("cannot show the document: " + hresultText(result));
  }
  return {};
}

// The controller's bounds are in the parent's client coordinates, so the client rectangle can be
// passed on as it is. The recovery is told even when there is no controller.
void WebView::fitToParent() {
  RECT bounds{};
  if (controller_ && GetClientRect(parent_, &bounds)) controller_->put_Bounds(bounds);
  if (processRecovery_) processRecovery_->fitToParent();
}

void WebView::setVisible(bool visible) {
  // Recorded even without a controller, so that restart can bring the new one into the same state.
  visible_ = visible;
  if (!controller_) return;
  // Hidden, the runtime may also trim its memory (ICoreWebView2_19, SDK
  // 1.0.1823); older runtimes only stop rendering.
  auto memory = webView_.query<ICoreWebView2_19>();
  // Memory goes back to normal before the view is shown, and is lowered only after it is hidden,
  // so the low target never applies to a visible page.
  if (visible && memory) memory->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
  controller_->put_IsVisible(visible ? TRUE : FALSE);
  if (!visible && memory) memory->put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
  if (visible) fitToParent();
}

void WebView::notifyParentMoved() {
  // The runtime does not notice by itself that the parent moved, and places its own popups and
  // dialogs by the last position it was told.
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// Decides whether a navigation may go on and records it for onNavigationCompleted. Returning S_OK
// without put_Cancel lets it proceed, which is also what happens when the address cannot be read.
HRESULT WebView::onNavigationStarting(ICoreWebView2NavigationStartingEventArgs* args) {
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) return S_OK;
  const std::string target = win32::toUtf8(takeCoTaskString(uri));
  UINT64 id = 0;
  const bool identified = SUCCEEDED(args->get_NavigationId(&id));
  // NavigateToString's navigation reports a data: URL (about:blank on some
  // runtimes); as a target of its own the handler would refuse it and hand
  // it to the default handler.
  if (documentRequested_ && (target.starts_with("data:") || target == "about:blank")) {
    documentRequested_ = false;
    // Remembered by id so that its end is skipped too; the host's handler and the offline page do
    // not hear of it.
    if (identified) documentNavigation_ = id;
    return S_OK;
  }
  // Without a handler every target is allowed. A refused start is not recorded under its id.
  if (settings_.onNavigationStarting && !settings_.onNavigationStarting(target)) {
    args->put_Cancel(TRUE);
    return S_OK;
  }
  // A redirect raises the event again with the same id, so the entry is overwritten and ends up
  // with the last address of the chain.
  if (identified) navigations_[id] = target;
  lastPage_ = target;
  return S_OK;
}

HRESULT WebView::onNewWindowRequested(ICoreWebView2NewWindowRequestedEventArgs* args) {
  // No other window opens, neither here nor in a browser.
  const HRESULT handled = args->put_Handled(TRUE);
  if (!settings_.onNewWindowRequested) return handled;
  LPWSTR uri = nullptr;
  if (FAILED(args->get_Uri(&uri))) return handled;
  const std::string target = win32::toUtf8(takeCoTaskString(uri));
  BOOL userInitiated = FALSE;
  // If the runtime cannot tell, the request counts as not started by the user.
  if (FAILED(args->get_IsUserInitiated(&userInitiated))) userInitiated = FALSE;
  if (settings_.onNewWindowRequested(target, userInitiated != FALSE, fromForeignFrame(args))) {
    // The navigation starts like any other, and its handler is asked again.
    if (auto navigated = navigate(target); !navigated) std::fprintf(stderr, "%s\n", navigated.error().c_str());
  }
  return handled;
}

namespace {

// scheme://host[:port]; an address without a host (about:blank, data:) has
// an opaque origin that equals no other.
std::optional<std::string> originOf(std::wstring address) {
  const auto url = url::Url::parse(win32::toUtf8(address));
  if (!url || url->hostname().empty()) return std::nullopt;
  return std::string(url->scheme()) + "://" + url->host();
}

}  // namespace

// Compares the origin of the asking frame with that of the page. Whatever cannot be determined
// counts as foreign, so a failed call or an address without a host gives true, even if both sides
// are about:blank.
bool WebView::fromForeignFrame(ICoreWebView2NewWindowRequestedEventArgs* args) const {
  // Runtimes before 1.0.2151.40 do not say which frame asked: every request
  // then counts as a foreign frame's, and opens nothing.
  auto withFrame =
      ComPtr<ICoreWebView2NewWindowRequestedEventArgs>::share(args).query<ICoreWebView2NewWindowRequestedEventArgs3>();
  if (!withFrame) return true;
  ComPtr<ICoreWebView2FrameInfo> frame;
  if (FAILED(withFrame->get_OriginalSourceFrameInfo(frame.put())) || !frame) return true;
  LPWSTR frameSource = nullptr;
  LPWSTR pageSource = nullptr;
  if (FAILED(frame->get_Source(&frameSource))) return true;
  const auto frameOrigin = originOf(takeCoTaskString(frameSource));
  if (FAILED(webView_->get_Source(&pageSource))) return true;
  const auto pageOrigin = originOf(takeCoTaskString(pageSource));
  return !frameOrigin || !pageOrigin || *frameOrigin != *pageOrigin;
}

// Looks up the target recorded at the start and tells the offline page how the navigation ended.
HRESULT WebView::onNavigationCompleted(ICoreWebView2NavigationCompletedEventArgs* args) {
  UINT64 id = 0;
  BOOL success = FALSE;
  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
  if (FAILED(args->get_NavigationId(&id)) || FAILED(args->get_IsSuccess(&success))) return S_OK;
  // An empty optional equals no id, so this is false while no document is being shown.
  if (documentNavigation_ == id) {
    documentNavigation_.reset();
    return S_OK;
  }
  const auto found = navigations_.find(id);
  if (found == navigations_.end()) return S_OK;  // refused, or not a top-level one
  // Moved out before the erase, which destroys the entry. The entry goes even without an offline
  // page, so the map does not grow with each visited page.
  const std::string target = std::move(found->second);
  navigations_.erase(found);
  if (!offlinePage_) return S_OK;
  if (success == FALSE && SUCCEEDED(args->get_WebErrorStatus(&status))) {
    // Replaced by a later navigation, which will end on its own.
    if (status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) return S_OK;
    if (offlinePage_->navigationFailed(target, status)) return S_OK;
  }
  // The server answered (an HTTP error status is its own page), or the
  // failure is not one the offline page stands in for.
  offlinePage_->pageLoaded();
  return S_OK;
}

// Offers a text message to the offline page, then to the recovery, then to the host; the first of
// the two helpers to claim it ends the search, so their messages do not reach the host's callback.
HRESULT WebView::onWebMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR text = nullptr;
  // Only text messages are page messages.
  if (FAILED(args->TryGetWebMessageAsString(&text))) {
    onObjectMessage(args);
    return S_OK;
  }
  const std::string message = win32::toUtf8(takeCoTaskString(text));
  if (offlinePage_ && offlinePage_->pageMessage(message)) return S_OK;
  if (processRecovery_ && processRecovery_->pageMessage(message)) return S_OK;
  if (!settings_.onPageMessage) return S_OK;
  LPWSTR source = nullptr;
  if (FAILED(args->get_Source(&source))) return S_OK;
  const std::string sourceUrl = win32::toUtf8(takeCoTaskString(source));
  auto answer = settings_.onPageMessage(message, sourceUrl);
  if (!answer) return S_OK;
  auto done = makeHandler<ICoreWebView2ExecuteScriptCompletedHandler>([](HRESULT, LPCWSTR) { return S_OK; });
  // The answer is script text and runs in the page. The call is asynchronous, and the handler
  // above discards its result.
  return webView_->ExecuteScript(win32::toWide(*answer).c_str(), done.get());
}

// Handles messages that are not text. Those that fileDropPoint does not recognise as a drop are
// ignored; for a drop, the paths come from the file objects sent along with the message.
void WebView::onObjectMessage(ICoreWebView2WebMessageReceivedEventArgs* args) {
  LPWSTR json = nullptr;
  if (FAILED(args->get_WebMessageAsJson(&json))) return;
  const auto point = webhost::fileDropPoint(win32::toUtf8(takeCoTaskString(json)));
  if (!point) return;
  // Runtimes before SDK 1.0.1774 carry no objects with a message.
  auto withObjects =
      ComPtr<ICoreWebView2WebMessageReceivedEventArgs>::share(args).query<ICoreWebView2WebMessageReceivedEventArgs2>();
  ComPtr<ICoreWebView2ObjectCollectionView> objects;
  if (!withObjects || FAILED(withObjects->get_AdditionalObjects(objects.put())) || !objects) return;
  UINT32 count = 0;
  if (FAILED(objects->get_Count(&count))) return;
  win32::FileDrop drop;
  for (UINT32 i = 0; i < count; ++i) {
    ComPtr<IUnknown> object;
    // An entry is null when the page passed null or undefined.
    if (FAILED(objects->GetValueAtIndex(i, object.put())) || !object) continue;
    auto file = object.query<ICoreWebView2File>();
    LPWSTR path = nullptr;
    // An object that is not a file, or whose path cannot be read, is skipped, and the rest of the
    // drop still counts.
    if (!file || FAILED(file->get_Path(&path))) continue;
    drop.paths.push_back(win32::toUtf8(takeCoTaskString(path)));
  }
  // A drop without a single usable path is not reported.
  if (drop.paths.empty() || !onFileDrop_) return;
  // The page's position is in CSS pixels from the web view's corner, which
  // is the parent's client origin; the page's zoom stays at 1.
  const double scale = pixelsPerCssPixel();
  drop.position =
      POINT{static_cast<LONG>(std::lround(point->x * scale)), static_cast<LONG>(std::lround(point->y * scale))};
  onFileDrop_(std::move(drop));
}

// Asks the controller for its scale first and falls back to the parent's DPI on runtimes without
// ICoreWebView2Controller3. scale starts at 0, so a value that was not filled in is not taken for
// an answer.
double WebView::pixelsPerCssPixel() const {
  double scale = 0;
  auto controller3 = controller_.query<ICoreWebView2Controller3>();
  if (controller3 && SUCCEEDED(controller3->get_RasterizationScale(&scale)) && scale > 0) return scale;
  const UINT dpi = GetDpiForWindow(parent_);
  // 144 DPI gives 144 / 96.0 = 1.5, where an integer division would give 1. GetDpiForWindow
  // returns 0 for an invalid window, which ends in a scale of 1.0.
  return dpi > 0 ? dpi / 96.0 : 1.0;
}

// Turns a request for one of the filtered addresses into a SchemeRequest and the host's answer
// into a response. It takes no deferral, so the host has to answer before the event returns.
// Returning without put_Response leaves the request to the runtime.
HRESULT WebView::onWebResourceRequested(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (!settings_.onSchemeRequest) return S_OK;
  ComPtr<ICoreWebView2WebResourceRequest> request;
  if (FAILED(args->get_Request(request.put())) || !request) return S_OK;
  shell::SchemeRequest incoming;
  LPWSTR uri = nullptr;
  LPWSTR method = nullptr;
  if (FAILED(request->get_Uri(&uri)) || FAILED(request->get_Method(&method))) {
    // The address may have been read before the method failed, and nothing has taken it over yet.
    // CoTaskMemFree accepts null, so the other case needs no test.
    CoTaskMemFree(uri);
    return S_OK;
  }
  incoming.url = win32::toUtf8(takeCoTaskString(uri));
  incoming.method = win32::toUtf8(takeCoTaskString(method));
  ComPtr<ICoreWebView2HttpRequestHeaders> headers;
  // Headers or a body that cannot be read leave their fields empty, and the request still goes to
  // the host.
  if (SUCCEEDED(request->get_Headers(headers.put()))) incoming.headers = readHeaders(headers.get());
  ComPtr<IStream> content;
  if (SUCCEEDED(request->get_Content(content.put()))) incoming.body = readStream(content.get());

  const shell::SchemeResponse answer = settings_.onSchemeRequest(incoming);

  std::wstring headerText;
  for (const auto& [name, value] : answer.headers) {
    // The separator goes between headers and not after the last one, as the runtime expects a
    // single string with one "name: value" per line.
    if (!headerText.empty()) headerText += L"\r\n";
    headerText += win32::toWide(name) + L": " + win32::toWide(value);
  }
  // SHCreateMemStream copies the bytes, so the stream does not depend on answer. It returns a
  // reference the caller owns, hence adopt. An empty body passes null and gives an empty stream.
  auto body = ComPtr<IStream>::adopt(
      SHCreateMemStream(answer.body.empty() ? nullptr : answer.body.data(), static_cast<UINT>(answer.body.size())));
  if (!body) return E_OUTOFMEMORY;
  ComPtr<ICoreWebView2WebResourceResponse> response;
  const HRESULT created = environment_->CreateWebResourceResponse(
      body.get(), answer.status, reasonPhrase(answer.status), headerText.c_str(), response.put());
  if (FAILED(created)) return created;
  return args->put_Response(response.get());
}

}  // namespace qm::platform::webview2
