// The Linux client's web process extension, loaded by WebKitGTK into every
// web process of the window.
//
// WebKitGTK's decide-policy does not say which frame a navigation is for.
// Here, just before a request leaves the web process, the top-level
// document's request is known: it carries "Sec-Fetch-Dest: document" (a
// frame's says "iframe") when its URL is potentially trustworthy; without
// that header it is the request for the page's URI, which the page takes on
// when its main frame starts loading, before the request is made. A
// top-level request to a target the navigation rule refuses is stopped at
// that point, so a foreign link, a form post or a script's location change
// reaches no other host, plain http included; the window is told and does
// what a refusal entails. Redirect steps are decided by the window itself,
// before they are requested.
//
// The page-message channel (window.webkit.messageHandlers) says nothing of
// the frame a message came from, and the window attributes every message to
// its page's URL. So only the main frame keeps the channel: in every other
// frame it is made unreachable before any of the frame's scripts run. A
// foreign iframe on a service page then cannot post as if it were the
// service, and a frame reaches the channel only through `parent`, which the
// engine allows only when it shares the main page's origin. WebView2 works
// the same way: its page messages come only from the top-level document.
//
// The engine asks the window for a permission (a clipboard read, a location,
// a camera) and answers permission queries without saying which frame asks,
// and the window can only file them under its page's origin. So in a frame
// whose origin is not the main page's, in every document such a frame makes
// (a nested about:blank, srcdoc or blob: frame shares its origin) and in
// every frame below it, the calls that ask or tell are answered here before
// the frame's own scripts run, as for a frame that was never granted
// anything: such a frame never gets the service's remembered answer, nor a
// prompt that names the service.
// New-window requests reach the window with the engine's word on whether a
// gesture started them, but not on which frame asked. So every document
// tells the window, at each press of a key or button the user makes in it,
// whether it is such a frame of another origin (or below one): the window
// opens nothing for a request that follows input in a foreign frame.
// The main page's origin is read from the top-level document each time a
// frame starts, never kept: a page restored from the back-forward cache
// clears no window object, so a kept copy would still be the origin of the
// document it replaced.
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>
#include <vector>

#include "url/url.hpp"
#include "platform/gtk/web_process_protocol.hpp"
#include "shell/navigation_rule.hpp"

namespace {

// Set once at initialisation; web processes are single-threaded.
std::vector<std::string>* allowedHosts = nullptr;
// A world of our own, where no page's script can change what the origins
// read there answer.
WebKitScriptWorld* readingWorld = nullptr;

bool isTopLevelDocument(WebKitWebPage* page, WebKitURIRequest* request, const char* target) {
  if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request)) {
    if (const char* destination = soup_message_headers_get_one(headers, "Sec-Fetch-Dest")) {
      return std::strcmp(destination, "document") == 0;
    }
  }
  // WebKit leaves out the Sec-Fetch headers for URLs that are not
  // potentially trustworthy, such as plain http to another host.
  const char* pageUri = webkit_web_page_get_uri(page);
  return pageUri != nullptr && std::strcmp(pageUri, target) == 0;
}

bool refused(const char* target) {
  const auto url = qm::url::Url::parse(target);
  // A target the parser rejects is refused by the window as well.
  if (!url) return true;
  return qm::shell::navigationRule(*url, *allowedHosts) == qm::shell::NavigationDecision::refuse;
}

gboolean onSendRequest(WebKitWebPage* page, WebKitURIRequest* request, WebKitURIResponse* redirectedResponse,
                       gpointer) {
  if (redirectedResponse != nullptr) return FALSE;
  const char* target = webkit_uri_request_get_uri(request);
  if (target == nullptr || !isTopLevelDocument(page, request, target) || !refused(target)) return FALSE;
  WebKitUserMessage* message =
      webkit_user_message_new(qm::platform::gtk::web_process::requestStoppedMessage, g_variant_new_string(target));
  webkit_web_page_send_message_to_view(page, message, nullptr, nullptr, nullptr);
  // Cancelling here (returning TRUE) would not do: when the navigation has
  // moved to a new web process, the engine then commits an empty page in
  // place of the old one. A request the engine cannot load fails instead,
  // and the window keeps its page.
  webkit_uri_request_set_uri(request, qm::platform::gtk::web_process::stoppedRequestUri);
  return FALSE;
}

// In a frame's fresh global, before the frame's own scripts: the engine
// keeps window.webkit itself read-only, so messageHandlers becomes a fixed
// undefined on the namespace object and on its prototype, which leaves the
// frame no way to reach the engine's getter.
constexpr char hideChannelScript[] = R"js((() => {
  const namespace = window.webkit;
  if (namespace === undefined) return;
  const closed = {value: undefined, writable: false, configurable: false};
  Object.defineProperty(Object.getPrototypeOf(namespace), 'messageHandlers', closed);
  Object.defineProperty(namespace, 'messageHandlers', closed);
})();)js";

// In the fresh global of a frame whose origin is not the main page's,
// before the frame's own scripts: every call that would bring a permission
// request to the window, or read an answer the window gave the page, is
// answered as for a frame that was granted nothing, and the replacements are
// fixed, so the frame cannot put the engine's back (the originals are
// reachable from no object of this global). What the replacements use is
// taken now, before the frame can change a prototype: a `then` or a
// `toLowerCase` of the frame's never runs in them, and the engine's answer
// to a query never reaches an object the frame could hook.
constexpr char refusePermissionsScript[] = R"js((() => {
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const toText = String;
  const lowerCase = String.prototype.toLowerCase;
  const startsWith = String.prototype.startsWith;
  const reject = Promise.reject.bind(Promise);
  const resolve = Promise.resolve.bind(Promise);
  const fix = (object, name, value) => {
    if (object === undefined || !(name in object)) return;
    defineProperty(object, name, {value, writable: false, configurable: false, enumerable: true});
  };
  const notAllowed = (what) => reject(new DOMException(what + ' is not allowed in this frame', 'NotAllowedError'));
  if (typeof Clipboard === 'function') {
    fix(Clipboard.prototype, 'read', function read() { return notAllowed('Reading the clipboard'); });
    fix(Clipboard.prototype, 'readText', function readText() { return notAllowed('Reading the clipboard'); });
  }
  if (typeof Document === 'function') {
    // "paste" and its variants (PasteAndMatchStyle, PasteAsPlainText, ...)
    // read the clipboard, in any case. The command is turned into text once,
    // and that text is what the engine gets: a command object whose
    // toString answers differently the second time changes nothing.
    const commands = Document.prototype;
    const engineExec = commands.execCommand;
    const engineEnabled = commands.queryCommandEnabled;
    const engineSupported = commands.queryCommandSupported;
    const pastes = (command) => apply(startsWith, apply(lowerCase, command, []), ['paste']);
    fix(commands, 'execCommand', function execCommand(command, ...rest) {
      const name = toText(command);
      return pastes(name) ? false : apply(engineExec, this, [name, ...rest]);
    });
    fix(commands, 'queryCommandEnabled', function queryCommandEnabled(command) {
      const name = toText(command);
      return pastes(name) ? false : apply(engineEnabled, this, [name]);
    });
    fix(commands, 'queryCommandSupported', function queryCommandSupported(command) {
      const name = toText(command);
      return pastes(name) ? false : apply(engineSupported, this, [name]);
    });
  }
  if (typeof MediaDevices === 'function') {
    fix(MediaDevices.prototype, 'getUserMedia', function getUserMedia() { return notAllowed('The camera and microphone are'); });
  }
  if (typeof Geolocation === 'function') {
    const denied = (error) => {
      if (typeof error !== 'function') return;
      setTimeout(() => error({code: 1, message: 'The location is not available in this frame',
                              PERMISSION_DENIED: 1, POSITION_UNAVAILABLE: 2, TIMEOUT: 3}), 0);
    };
    fix(Geolocation.prototype, 'getCurrentPosition', function getCurrentPosition(success, error) { denied(error); });
    fix(Geolocation.prototype, 'watchPosition', function watchPosition(success, error) { denied(error); return 0; });
  }
  if (typeof Notification === 'function') {
    fix(Notification, 'requestPermission', function requestPermission(callback) {
      if (typeof callback === 'function') setTimeout(() => callback('denied'), 0);
      return resolve('denied');
    });
    fix(Notification, 'permission', 'denied');
  }
  if (typeof Permissions === 'function') {
    // The engine's query is never called: its answer is the page's, and the
    // status it resolves with would pass through hooks of the frame's (a
    // `then` on Object.prototype) on its way. The status made here is a
    // real event target, so listeners can be added; it never changes.
    const Status = typeof PermissionStatus === 'function' ? PermissionStatus.prototype : Object.prototype;
    const EventTargetClass = EventTarget;
    const setPrototypeOf = Object.setPrototypeOf;
    fix(Permissions.prototype, 'query', function query(descriptor) {
      if (descriptor === null || typeof descriptor !== 'object') {
        return reject(new TypeError('The permission descriptor is not an object'));
      }
      let name;
      try {
        name = toText(descriptor.name);
      } catch (error) {
        return reject(error);
      }
      const status = setPrototypeOf(new EventTargetClass(), Status);
      defineProperty(status, 'name', {value: name, enumerable: true});
      defineProperty(status, 'state', {value: 'denied', enumerable: true});
      defineProperty(status, 'onchange', {value: null, writable: true, enumerable: true});
      return resolve(status);
    });
  }
})();)js";

// Runs a script of ours in a frame's global; nothing of the frame may run
// should it fail.
void runOrDie(WebKitFrame* frame, WebKitScriptWorld* world, const char* script, const char* purpose) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* result = jsc_context_evaluate(context, script, -1);
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_error("cannot %s in a frame: %s", purpose, jsc_exception_get_message(exception));
  }
  if (result != nullptr) g_object_unref(result);
  g_object_unref(context);
}

// Whether the frame's document and every document above it, up to the
// top-level one, have one origin, as the engine itself answers it: asked in
// a world of our own, where neither the frame's scripts nor the page's can
// replace `origin` (in their world it is replaceable), and of those
// documents each time, never from a copy a back-forward restore could leave
// stale. A document of another origin above cannot be read at all, so a
// service page that a frame of another host embeds is refused as that frame
// is: the frame chose where it shows. An opaque origin is never the page's,
// even when both serialise as "null".
bool sharesTopOrigin(WebKitFrame* frame) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, readingWorld);
  JSCValue* value = jsc_context_evaluate(context, R"js((() => {
    try {
      const mine = self.origin;
      if (mine === 'null') return false;
      for (let above = parent; ; above = above.parent) {
        if (above.origin !== mine) return false;
        if (above === top) return true;
      }
    } catch (error) {
      return false;
    }
  })())js",
                                         -1);
  const bool shared = value != nullptr && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
  if (value != nullptr) g_object_unref(value);
  g_object_unref(context);
  return shared;
}

void tellUserInput(gboolean foreign, gpointer page) {
  WebKitUserMessage* message =
      webkit_user_message_new(qm::platform::gtk::web_process::userInputMessage, g_variant_new_boolean(foreign));
  webkit_web_page_send_message_to_view(static_cast<WebKitWebPage*>(page), message, nullptr, nullptr, nullptr);
}

// The events that give a document the user's activation, as the HTML
// standard lists them, seen in the reading world, where the document's
// scripts can neither remove the listeners nor make an event look trusted.
// They listen on the window, first in the capture phase, so no listener of
// the document runs before them.
constexpr char watchInputScript[] = R"js(((tell, foreign) => {
  const heard = (event) => { if (event.isTrusted) tell(foreign); };
  for (const type of ['keydown', 'mousedown', 'pointerdown', 'pointerup', 'touchend']) {
    addEventListener(type, heard, {capture: true});
  }
}))js";

// Tells the window of the user's input in this frame; the page outlives its
// frames' globals, and so the function that names it.
void watchUserInput(WebKitWebPage* page, WebKitFrame* frame, bool foreign) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, readingWorld);
  JSCValue* tell = jsc_value_new_function(context, nullptr, G_CALLBACK(&tellUserInput), page, nullptr, G_TYPE_NONE, 1,
                                          G_TYPE_BOOLEAN);
  JSCValue* watch = jsc_context_evaluate(context, watchInputScript, -1);
  JSCValue* result = nullptr;
  if (watch != nullptr && jsc_value_is_function(watch)) {
    result = jsc_value_function_call(watch, JSC_TYPE_VALUE, tell, G_TYPE_BOOLEAN, foreign ? TRUE : FALSE, G_TYPE_NONE);
  }
  if (JSCException* exception = jsc_context_get_exception(context)) {
    g_error("cannot watch the user's input in a frame: %s", jsc_exception_get_message(exception));
  }
  if (result != nullptr) g_object_unref(result);
  if (watch != nullptr) g_object_unref(watch);
  g_object_unref(tell);
  g_object_unref(context);
}

void onWindowObjectCleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  if (webkit_frame_is_main_frame(frame)) {
    watchUserInput(page, frame, false);
    return;
  }
  runOrDie(frame, world, hideChannelScript, "close the page-message channel");
  // Before any script of the frame has run.
  const bool foreign = !sharesTopOrigin(frame);
  watchUserInput(page, frame, foreign);
  if (!foreign) return;
  runOrDie(frame, world, refusePermissionsScript, "refuse permission requests");
}

void onPageCreated(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "send-request", reinterpret_cast<GCallback>(&onSendRequest), nullptr);
}

}  // namespace

// The window passes the hosts its navigations may reach as an array of
// strings.
extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* userData) {
  allowedHosts = new std::vector<std::string>();  // these live as long as the process
  readingWorld = webkit_script_world_new();
  auto* data = const_cast<GVariant*>(userData);  // GLib's accessors take no const
  if (data != nullptr && g_variant_is_of_type(data, G_VARIANT_TYPE_STRING_ARRAY)) {
    gsize count = 0;
    const gchar** hosts = g_variant_get_strv(data, &count);
    allowedHosts->assign(hosts, hosts + count);
    g_free(hosts);
  }
  g_signal_connect(extension, "page-created", reinterpret_cast<GCallback>(&onPageCreated), nullptr);
  // The window's scripts and its message channel live in the default world.
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   reinterpret_cast<GCallback>(&onWindowObjectCleared), nullptr);
}
